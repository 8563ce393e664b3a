// The background probe that decides whether web processes get the engine's sandbox.
#include "webdata/sandbox_probe.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lumeto::webdata {
namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

Argv shell(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

TEST(ProcessProbe, Outcomes) {
  struct Case {
    const char* what;
    Argv argv;
    bool ok;
    std::string error_part;  // must appear in the error text
  };
  const Case cases[] = {
      {"success", {"/bin/true"}, true, ""},
      {"exit status only", shell("exit 3"), false, "exit status 3"},
      {"first line of standard error and the status",
       shell("echo 'bwrap: Creating new namespace failed: ENOSPC' >&2; echo more >&2; exit 1"),
       false, "bwrap: Creating new namespace failed: ENOSPC (exit status 1)"},
      {"output on standard output is not the cause", shell("echo noise; exit 1"), false,
       "exit status 1"},
      {"killed by a signal", shell("kill -9 $$"), false, "killed by signal"},
      {"missing program", {"/nonexistent/bwrap"}, false, "cannot run /nonexistent/bwrap"},
      {"nothing to run", {}, false, "no program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto probe = ProcessProbe::start(c.argv);
    auto outcome = probe.join(10s);
    EXPECT_FALSE(probe.timed_out());
    ASSERT_EQ(outcome.ok(), c.ok) << (outcome.ok() ? "" : outcome.error());
    if (!c.ok) {
      EXPECT_NE(outcome.error().find(c.error_part), std::string::npos) << outcome.error();
      EXPECT_EQ(outcome.error().find("more"), std::string::npos) << "only the first line";
    }
  }
}

TEST(SandboxProbe, UnsandboxedLineSaysWhatToDo) {
  struct Case {
    bool installed;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {false,
       {"without the engine's sandbox", "/usr/bin/bwrap is missing",
        "install the bubblewrap package", "(cannot run"}},
      {true,
       {"without the engine's sandbox", "cannot set up its namespaces",
        "allow unprivileged user namespaces", "(cannot run"}},
  };
  for (const auto& c : cases) {
    std::string line = unsandboxed_line(c.installed, "cannot run /usr/bin/bwrap: x");
    for (const auto& part : c.parts) EXPECT_NE(line.find(part), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

TEST(ProcessProbe, StartReturnsBeforeTheProgramEnds) {
  auto begin = std::chrono::steady_clock::now();
  auto probe = ProcessProbe::start(shell("sleep 1"));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
  EXPECT_TRUE(probe.join(10s).ok());
}

// A folder for a probe's program to leave its PID in, so the test can look for it afterwards.
class PidFile {
 public:
  PidFile() {
    char dir[] = "/tmp/lumeto-probe-XXXXXX";
    if (::mkdtemp(dir) != nullptr) dir_ = dir;
  }
  ~PidFile() {
    std::remove(path().c_str());
    ::rmdir(dir_.c_str());
  }
  std::string path() const { return dir_ + "/pid"; }
  // The PID once the program has written it (it runs in the background), or -1.
  pid_t wait() const {
    pid_t pid = -1;
    for (int i = 0; i < 3000 && pid <= 0; ++i) {
      std::ifstream(path()) >> pid;
      if (pid <= 0) std::this_thread::sleep_for(10ms);
    }
    return pid;
  }

 private:
  std::string dir_;
};

// Gone, and not left as a zombie: a reaped process cannot be signalled at all.
::testing::AssertionResult process_gone(pid_t pid) {
  if (::kill(pid, 0) == -1 && errno == ESRCH) return ::testing::AssertionSuccess();
  ::kill(pid, SIGKILL);  // leave nothing running behind a failed test
  return ::testing::AssertionFailure() << "process " << pid << " is still there";
}

TEST(ProcessProbe, StuckProgramIsKilledAtTheLimit) {
  PidFile pid_file;
  auto probe = ProcessProbe::start(shell("echo $$ > " + pid_file.path() + "; exec sleep 30"));
  // The limit counts from the join, so the program has written its PID by then however slowly
  // it started.
  const pid_t pid = pid_file.wait();
  ASSERT_GT(pid, 0);
  auto begin = std::chrono::steady_clock::now();
  auto outcome = probe.join(200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("did not finish"), std::string::npos) << outcome.error();
  EXPECT_TRUE(probe.timed_out());
  EXPECT_TRUE(process_gone(pid));
  // The outcome stays; a second join does not wait again.
  auto again = probe.join(10s);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), outcome.error());
}

TEST(ProcessProbe, StuckProgramHoldingNoPipeIsKilledToo) {
  // Closes its standard error at once, then hangs: the wait for its exit is bounded as well.
  PidFile pid_file;
  auto probe =
      ProcessProbe::start(shell("echo $$ > " + pid_file.path() + "; exec 2>&-; exec sleep 30"));
  const pid_t pid = pid_file.wait();
  ASSERT_GT(pid, 0);
  auto begin = std::chrono::steady_clock::now();
  auto outcome = probe.join(200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_FALSE(outcome.ok());
  EXPECT_TRUE(probe.timed_out());
  EXPECT_TRUE(process_gone(pid));
}

TEST(ProcessProbe, FloodOfErrorOutputIsBoundedAndDrained) {
  // 1 MiB on one line: more than a pipe holds, so the program only ends if the probe drains it.
  auto probe = ProcessProbe::start(shell("head -c 1048576 /dev/zero | tr '\\0' x >&2; exit 1"));
  auto outcome = probe.join(10s);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("exit status 1"), std::string::npos) << outcome.error();
  EXPECT_LE(outcome.error().size(), ProcessProbe::kMaxErrorText + 64);
}

TEST(ProcessProbe, ControlCharactersDoNotReachTheLog) {
  auto probe = ProcessProbe::start(shell("printf 'a\\033[31mb\\rc' >&2; exit 1"));
  auto outcome = probe.join(10s);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("a?[31mb?c"), std::string::npos) << outcome.error();
}

TEST(ProcessProbe, NeverJoinedProbeIsReaped) {
  PidFile pid_file;
  pid_t pid = -1;
  {
    auto probe = ProcessProbe::start(shell("echo $$ > " + pid_file.path() + "; exec sleep 30"));
    pid = pid_file.wait();
    ASSERT_GT(pid, 0);
  }
  // The probe's destructor ended its program and reaped it.
  EXPECT_TRUE(process_gone(pid));
}

TEST(SandboxProbe, NeverOutlivesTheApp) {
  if (::access(kBubblewrapPath.data(), X_OK) != 0) GTEST_SKIP() << "no bubblewrap here";
  Argv argv = sandbox_probe_command();
  argv.back() = "/bin/sleep";
  argv.push_back("30");
  // A stand-in for the app: starts the probe, then is killed without a chance to clean up.
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    auto probe = ProcessProbe::start(argv);
    ::pause();
    ::_exit(0);
  }
  auto probe_of_app = [&]() -> pid_t {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string pid, comm, state;
      pid_t parent = 0;
      if (stat >> pid >> comm >> state >> parent && parent == app) return std::stoi(pid);
    }
    return -1;
  };
  pid_t bwrap = -1;
  for (int i = 0; i < 500 && bwrap <= 0; ++i) {
    std::this_thread::sleep_for(10ms);
    bwrap = probe_of_app();
  }
  ASSERT_GT(bwrap, 0);
  ::kill(app, SIGKILL);
  ::waitpid(app, nullptr, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::this_thread::sleep_for(10ms);
    gone = ::kill(bwrap, 0) != 0;
  }
  EXPECT_TRUE(gone) << "bubblewrap " << bwrap << " outlived its app";
  if (!gone) ::kill(bwrap, SIGKILL);
}

}  // namespace
}  // namespace lumeto::webdata
