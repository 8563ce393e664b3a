// Desktop hand-off: launcher arguments, WSL detection and real runs against fake launchers.
#include "platform/desktop/launcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace lumeto::desktop {
namespace {

namespace fs = std::filesystem;

// A temporary folder for one test or case, removed with everything in it when the object is
// destroyed. Removal errors are ignored through the error_code overload.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lumeto-launcher-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer and returns that buffer, so path_ names the
    // created folder.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Missing parent folders are made first, so nested paths such as proc/sys/kernel/osrelease can
  // be written directly. Executable files get mode 0755.
  void write(const fs::path& rel, const std::string& text, bool executable = false) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel) << text;
    if (executable) ::chmod((path_ / rel).c_str(), 0755);
  }
  // A missing file reads as an empty string, which calls() turns into no entries.
  std::string read(const fs::path& rel) const {
    std::ifstream f(path_ / rel);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

 private:
  fs::path path_;
};

// Builds the argument list for one row of desktop_launchers with a default environment. Row 0, the
// PowerShell one, is tested separately below.
std::vector<std::string> argv_of(std::size_t row, std::string_view target) {
  HandOffEnvironment env;
  return launch_command(desktop_launchers[row], target, env).argv;
}

using Argv = std::vector<std::string>;

TEST(DesktopLaunchers, ArgumentsPerRow) {
  struct Case {
    std::size_t row;
    std::string_view target;
    Argv argv;
  };
  // xdg-open, gio open and gnome-open get a leading ./ on targets starting with '-'. The kde-open
  // rows put -- before the target instead. Either way the target is never read as an option, and
  // other targets pass through unchanged, spaces included.
  const Case cases[] = {
      {1, "https://x.test/a", {"xdg-open", "https://x.test/a"}},
      {1, "-x", {"xdg-open", "./-x"}},
      {1, "--help", {"xdg-open", "./--help"}},
      {2, "https://x.test/a", {"gio", "open", "https://x.test/a"}},
      {2, "-x", {"gio", "open", "./-x"}},
      {3, "mailto:a@b.test", {"gnome-open", "mailto:a@b.test"}},
      {3, "-x", {"gnome-open", "./-x"}},
      {4, "-x", {"kde-open6", "--", "-x"}},
      {5, "tel:+34600", {"kde-open5", "--", "tel:+34600"}},
      {6, "-x", {"kde-open", "--", "-x"}},
      {1, "/tmp/a b.pdf", {"xdg-open", "/tmp/a b.pdf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(argv_of(c.row, c.target), c.argv) << c.row << c.target;
}

TEST(DesktopLaunchers, PowerShellGetsTargetInEnvironment) {
  struct Case {
    std::string_view target, wslenv, distro;
    std::string expected_target, expected_wslenv;
  };
  // The target reaches PowerShell only through LUMETO_OPEN_TARGET, which is appended to any
  // existing WSLENV after ':' so that it is shared with the Windows side. /mnt/<letter> paths
  // become drive paths, and other Linux paths go through \\wsl.localhost\<distro>.
  const Case cases[] = {
      {"https://x.test/-a", "", "Debian", "https://x.test/-a", "LUMETO_OPEN_TARGET"},
      {"-x", "FOO/p", "Debian", "-x", "FOO/p:LUMETO_OPEN_TARGET"},
      {"/mnt/c/Users/Ana/informe final.pdf", "", "Debian", "C:\\Users\\Ana\\informe final.pdf",
       "LUMETO_OPEN_TARGET"},
      {"/home/ana/f.pdf", "A:B", "Ubuntu-22.04",
       "\\\\wsl.localhost\\Ubuntu-22.04\\home\\ana\\f.pdf", "A:B:LUMETO_OPEN_TARGET"},
  };
  for (const Case& c : cases) {
    HandOffEnvironment env;
    env.wsl = true;
    env.wslenv = c.wslenv;
    env.wsl_distro = c.distro;
    auto cmd = launch_command(desktop_launchers[0], c.target, env);
    ASSERT_EQ(cmd.argv.size(), 5u);
    EXPECT_EQ(cmd.argv[0], "powershell.exe");
    EXPECT_EQ(cmd.argv[1], "-NoProfile");
    EXPECT_EQ(cmd.argv[2], "-NonInteractive");
    EXPECT_EQ(cmd.argv[3], "-Command");
    // The command text must not contain the target, so no target can become part of the script.
    EXPECT_EQ(cmd.argv[4].find(c.target), std::string::npos) << "target must not be an argument";
    ASSERT_EQ(cmd.env.size(), 2u);
    EXPECT_EQ(cmd.env[0], std::make_pair(std::string(kWslTargetVariable), c.expected_target));
    EXPECT_EQ(cmd.env[1], std::make_pair(std::string("WSLENV"), c.expected_wslenv));
  }
}

TEST(DesktopLaunchers, WindowsTargets) {
  // Only a single-letter folder under /mnt is a drive, so /mnt/cd is an ordinary Linux path. A
  // bare drive gets a trailing backslash, while addresses and relative paths are left unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/mnt/c/Users/x", "C:\\Users\\x"},
      {"/mnt/d", "D:\\"},
      {"/mnt/e/", "E:\\"},
      {"/mnt/cd/x", "\\\\wsl.localhost\\Debian\\mnt\\cd\\x"},
      {"/home/u/f.pdf", "\\\\wsl.localhost\\Debian\\home\\u\\f.pdf"},
      {"https://lumeto.es/a/b", "https://lumeto.es/a/b"},
      {"mailto:a@b.test", "mailto:a@b.test"},
      {"relative/file", "relative/file"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(windows_target(in, "Debian"), out) << in;
}

// Outside WSL the plan is the six Linux launchers, from xdg-open to kde-open. Under WSL PowerShell
// goes in front, making seven.
TEST(DesktopLaunchers, PlanOrder) {
  HandOffEnvironment env;
  env.wsl = false;
  auto plan = launch_plan("https://x.test/", env);
  ASSERT_EQ(plan.size(), 6u);
  EXPECT_EQ(plan.front().argv[0], "xdg-open");
  EXPECT_EQ(plan.back().argv[0], "kde-open");
  env.wsl = true;
  plan = launch_plan("https://x.test/", env);
  ASSERT_EQ(plan.size(), 7u);
  EXPECT_EQ(plan.front().argv[0], "powershell.exe");
}

TEST(WslDetection, FakeProcFiles) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool wsl;
  };
  // 'microsoft' in osrelease, in any case, means WSL, and /proc/version is read only when
  // osrelease is absent. A .dockerenv file or a docker cgroup overrides the kernel match, and
  // nothing readable means not WSL.
  const Case cases[] = {
      {"wsl2 kernel",
       {{"proc/sys/kernel/osrelease", "5.15.153.1-microsoft-standard-WSL2\n"}},
       true},
      {"upper case", {{"proc/sys/kernel/osrelease", "4.4.0-19041-MICROSOFT\n"}}, true},
      {"plain linux", {{"proc/sys/kernel/osrelease", "6.1.0-18-amd64\n"}}, false},
      {"version fallback",
       {{"proc/version", "Linux version 4.4.0-19041-Microsoft (Microsoft@Microsoft.com)\n"}},
       true},
      {"release wins over version",
       {{"proc/sys/kernel/osrelease", "6.1.0-18-amd64\n"},
        {"proc/version", "Linux version 4.4.0-19041-Microsoft\n"}},
       false},
      {"docker marker",
       {{"proc/sys/kernel/osrelease", "5.15.153.1-microsoft-standard-WSL2\n"}, {".dockerenv", ""}},
       false},
      {"docker cgroup",
       {{"proc/sys/kernel/osrelease", "5.15.153.1-microsoft-standard-WSL2\n"},
        {"proc/self/cgroup", "0::/docker/0123abcd\n"}},
       false},
      {"ordinary cgroup",
       {{"proc/sys/kernel/osrelease", "5.15.153.1-microsoft-standard-WSL2\n"},
        {"proc/self/cgroup", "0::/user.slice/user-1000.slice\n"}},
       true},
      {"nothing readable", {}, false},
  };
  for (const Case& c : cases) {
    TempDir root;
    for (const auto& [path, text] : c.files) root.write(path, text);
    // detect_wsl reads its files under the given root rather than under /, so each case supplies
    // its own fake proc files.
    EXPECT_EQ(detect_wsl(root.path()), c.wsl) << c.name;
  }
}

// A fake launcher: appends its name and arguments (and where its standard streams go, and
// whether it leads its own session) to the log, then exits with `code` or sleeps.
std::string fake_launcher(const fs::path& log, const std::string& tail) {
  // Each run appends one line ending in a newline, then runs tail, so the exit code or the sleep
  // comes after the line is written. $$ is the script's pid, and field 6 of /proc/<pid>/stat is
  // its session id.
  return "#!/bin/sh\n"
         "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
         "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' %s' \"$a\"; done;\n"
         "  printf ' [%s sid=%s]' \"$fds\" \"$(cut -d' ' -f6 /proc/$$/stat)\";\n"
         "  printf ' pid=%s' \"$$\";\n"
         "  [ -n \"$LUMETO_OPEN_TARGET\" ] && printf ' env=%s wslenv=%s' \"$LUMETO_OPEN_TARGET\" "
         "\"$WSLENV\";\n"
         "  printf '\\n'; } >> '" +
         log.string() + "'\n" + tail + "\n";
}

// Each test gets its own folder, whose bin holds fakes under the real launcher names. The search
// path points only there and at an empty folder that is never created, so the machine's real
// launchers are never found.
class HandOff : public ::testing::Test {
 protected:
  // Installs a fake under the given launcher name. Passing false for executable leaves it present
  // but not runnable.
  void add(const std::string& program, const std::string& tail, bool executable = true) {
    dir_.write("bin/" + program, fake_launcher(dir_.path() / "log", tail), executable);
  }
  // A watch time far beyond any start on a loaded machine: a fake that exits ends the wait at
  // once, so the order of the launchers tried never depends on how fast a process starts. The
  // product's short watch is for launchers that keep running (see StillRunningCountsAsSuccess).
  HandOffEnvironment env() const {
    HandOffEnvironment e;
    e.path = (dir_.path() / "bin").string() + ":" + (dir_.path() / "empty").string();
    e.wsl = false;
    e.watch = std::chrono::seconds(60);
    return e;
  }
  // The launcher lines of the log, without the bracketed details.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(dir_.read("log"));
    // Cutting at " [" keeps the name and arguments, and drops the streams, session, pid and env
    // details.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find(" [")));
    return out;
  }
  std::string log() const { return dir_.read("log"); }
  // bin exists even in tests that add no launcher.
  void SetUp() override { fs::create_directories(dir_.path() / "bin"); }

  TempDir dir_;
};

TEST_F(HandOff, FirstLauncherSucceeding) {
  add("xdg-open", "exit 0");
  add("gio", "exit 0");
  auto r = hand_off_to_desktop("https://example.test/a?b=1", env());
  EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
  // Only xdg-open ran, because the first launcher that succeeds ends the plan.
  EXPECT_EQ(calls(), Argv{"xdg-open https://example.test/a?b=1"});
  // Standard streams go to the null device and the launcher leads a session of its own.
  const std::string line = log();
  // All three standard streams of the launcher are the null device.
  EXPECT_NE(line.find("[/dev/null /dev/null /dev/null sid="), std::string::npos) << line;
  // pid= is the last field before the newline, so the text between them is the pid.
  const std::string pid =
      line.substr(line.find("pid=") + 4, line.find('\n') - line.find("pid=") - 4);
  // The session id equals the pid only for a session leader.
  EXPECT_NE(line.find("sid=" + pid + "]"), std::string::npos) << line;
}

TEST_F(HandOff, FailingLauncherMakesTheNextOneTried) {
  add("xdg-open", "exit 4");
  add("gio", "exit 0");
  add("gnome-open", "exit 0");
  auto r = hand_off_to_desktop("mailto:info@lumeto.es", env());
  EXPECT_TRUE(r.ok());
  // xdg-open's exit 4 moves on to gio, and gio's success stops the plan before gnome-open.
  EXPECT_EQ(calls(), (Argv{"xdg-open mailto:info@lumeto.es", "gio open mailto:info@lumeto.es"}));
}

TEST_F(HandOff, AllFailingReportsTheFirstExitFailure) {
  // Slower to end than the product's watch time, as any launcher can be on a busy machine.
  add("xdg-open", "sleep 0.4; exit 4");
  add("gio", "exit 5");
  add("kde-open", "kill -9 $$");
  auto r = hand_off_to_desktop("https://x.test/", env());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Launcher xdg-open https://x.test/ failed with exit status 4");
  // Launchers that are not installed write no line. The error keeps xdg-open's status 4, not gio's
  // 5 or kde-open's death by SIGKILL.
  EXPECT_EQ(calls(), (Argv{"xdg-open https://x.test/", "gio open https://x.test/",
                           "kde-open -- https://x.test/"}));
}

TEST_F(HandOff, DashTargetsCannotBecomeOptions) {
  add("xdg-open", "exit 1");
  add("gio", "exit 1");
  add("gnome-open", "exit 1");
  // kde-open6 gets the target unchanged after --, where the earlier three saw ./-rf.
  add("kde-open6", "exit 0");
  EXPECT_TRUE(hand_off_to_desktop("-rf", env()).ok());
  EXPECT_EQ(calls(),
            (Argv{"xdg-open ./-rf", "gio open ./-rf", "gnome-open ./-rf", "kde-open6 -- -rf"}));
}

TEST_F(HandOff, StillRunningCountsAsSuccessAndIsReaped) {
  // Runs until the test lets it go (or its folder is gone), however slowly it started.
  const fs::path gate = dir_.path() / "gate";
  // The loop also ends once the test folder is removed, so the fake does not outlive its test.
  add("xdg-open", "while [ ! -e '" + gate.string() + "' ] && [ -d '" + dir_.path().string() +
                      "' ]; do sleep 0.05; done");
  add("gio", "exit 0");
  HandOffEnvironment e = env();
  // Back to the product's default watch, so the hand-off returns while xdg-open is still running.
  e.watch = HandOffEnvironment{}.watch;
  EXPECT_TRUE(hand_off_to_desktop("https://x.test/", e).ok());
  // The launcher may still be starting when the hand-off returns: wait for its line.
  for (int i = 0; i < 3000 && log().find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // gio never ran: a launcher still running at the end of the watch counts as success.
  EXPECT_EQ(calls(), Argv{"xdg-open https://x.test/"});
  const std::string line = log();
  ASSERT_NE(line.find("pid="), std::string::npos) << line;
  // stoi stops at the first non-digit, so the newline after the pid is ignored.
  const pid_t pid = std::stoi(line.substr(line.find("pid=") + 4));
  // Creating the gate lets the fake's loop end and the process exit.
  dir_.write("gate", "");
  // The waiter thread collects it: the process id disappears instead of staying a zombie.
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(::kill(pid, 0), 0) << "launcher " << pid << " was not reaped";
}

TEST_F(HandOff, NoLauncherInstalledIsAnError) {
  add("xdg-open", "exit 0", /*executable=*/false);  // present but not executable
  auto r = hand_off_to_desktop("https://x.test/", env());
  ASSERT_FALSE(r.ok());
  // No launcher could be run, and the message names kde-open, the last one in the plan.
  EXPECT_EQ(r.error(), "Cannot start kde-open: not found");
  EXPECT_TRUE(calls().empty());
}

TEST_F(HandOff, StartErrorsDoNotHideAnExitFailure) {
  // The other launchers are missing. gnome-open's exit status 9 is still the error reported,
  // rather than a start error.
  add("gnome-open", "exit 9");
  auto r = hand_off_to_desktop("https://x.test/", env());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Launcher gnome-open https://x.test/ failed with exit status 9");
}

TEST_F(HandOff, WslTriesPowerShellFirst) {
  add("powershell.exe", "exit 0");
  add("xdg-open", "exit 0");
  HandOffEnvironment e = env();
  e.wsl = true;
  e.wsl_distro = "Debian";
  e.wslenv = "FOO/p";
  // A /mnt/c path reaches the fake as a drive path in LUMETO_OPEN_TARGET, and WSLENV gains that
  // variable after FOO/p.
  EXPECT_TRUE(hand_off_to_desktop("/mnt/c/Users/ana/doc.pdf", e).ok());
  const std::string line = log();
  EXPECT_EQ(line.rfind("powershell.exe -NoProfile -NonInteractive -Command ", 0), 0u) << line;
  EXPECT_NE(line.find("env=C:\\Users\\ana\\doc.pdf wslenv=FOO/p:LUMETO_OPEN_TARGET"),
            std::string::npos)
      << line;
  // xdg-open is installed but never tried, because PowerShell succeeded.
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(HandOff, DriveLetterAddressesNeverStartAnything) {
  add("powershell.exe", "exit 0");
  add("xdg-open", "exit 0");
  HandOffEnvironment e = env();
  e.wsl = true;
  e.wsl_distro = "Debian";
  for (std::string_view t : {"c:/Windows/System32/calc.exe", "C:\\Windows\\System32\\calc.exe",
                             "/mnt/c/Windows/System32/calc.exe"}) {
    // With kAddressOnly, drive-letter paths in either slash form and /mnt/c paths are refused
    // before any launcher starts.
    EXPECT_FALSE(hand_off_to_desktop(t, e, TargetKind::kAddressOnly).ok()) << t;
  }
  EXPECT_TRUE(calls().empty());
  // A real address still goes through, using the address-only script with the target in the
  // environment.
  EXPECT_TRUE(hand_off_to_desktop("https://x.test/", e, TargetKind::kAddressOnly).ok());
  const std::string line = log();
  EXPECT_NE(line.find(std::string(kPowerShellAddressScript)), std::string::npos) << line;
  EXPECT_NE(line.find("env=https://x.test/ "), std::string::npos) << line;
}

TEST(HandOffQueue, RunsInOrderOffTheCallersThread) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  std::thread::id worker;
  {
    // The handler runs on the queue's own thread. m guards seen and worker, and cv wakes the test
    // once each target is recorded.
    HandOffQueue queue([&](const std::string& target) {
      released.wait();  // the first hand-off blocks until the caller has queued everything
      std::lock_guard lock(m);
      seen.push_back(target);
      worker = std::this_thread::get_id();
      cv.notify_all();
    });
    EXPECT_TRUE(queue.enqueue("https://a.test/"));
    EXPECT_TRUE(queue.enqueue("https://b.test/"));
    EXPECT_TRUE(queue.enqueue("https://c.test/"));
    release.set_value();  // every enqueue returned while the first hand-off was still blocked
    std::unique_lock lock(m);
    // Waiting inside the block means the queue is destroyed only after all three targets have run.
    cv.wait(lock, [&] { return seen.size() == 3; });
  }
  EXPECT_EQ(seen, (Argv{"https://a.test/", "https://b.test/", "https://c.test/"}));
  // The handler ran on a thread other than the caller's.
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(HandOffQueue, BoundedRepeatsDroppedAndPendingDroppedAtDestruction) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_started;
  std::mutex m;
  std::vector<std::string> seen;
  // A fake clock, moved forward by hand, makes the repeat window exact.
  auto now = std::chrono::steady_clock::time_point{};
  std::thread releaser;
  {
    HandOffQueue::Limits limits;
    limits.max_pending = 3;
    limits.repeat_window = std::chrono::milliseconds(2000);
    limits.clock = [&] { return now; };
    HandOffQueue queue(
        [&](const std::string& target) {
          bool first = false;
          {
            std::lock_guard lock(m);
            seen.push_back(target);
            first = seen.size() == 1;
          }
          if (first) {
            first_started.set_value();
            released.wait();
          }
        },
        limits);
    EXPECT_TRUE(queue.enqueue("https://a.test/"));
    // Once the first call has started, a.test has left the queue, so the later enqueues test the
    // repeat rule and the pending count separately.
    first_started.get_future().wait();  // a.test is running, the queue is empty
    EXPECT_FALSE(queue.enqueue("https://a.test/")) << "repeat within the window";
    now += std::chrono::milliseconds(1999);
    EXPECT_FALSE(queue.enqueue("https://a.test/")) << "repeat within the window";
    // At exactly 2000 ms the repeat is accepted, so the window's end is exclusive.
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(queue.enqueue("https://a.test/")) << "the window has passed";
    EXPECT_TRUE(queue.enqueue("https://b.test/"));
    EXPECT_TRUE(queue.enqueue("https://c.test/"));
    // The new a.test, b.test and c.test fill the max_pending of 3.
    EXPECT_FALSE(queue.enqueue("https://d.test/")) << "three already wait";
    // Destroyed while a.test still runs: the waiting targets are dropped, only the running one
    // is finished (the destructor waits for it).
    releaser = std::thread([&] {
      // The release comes from another thread after 300 ms. The queue's destructor blocks until
      // the running hand-off returns, so this thread could not release it itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      release.set_value();
    });
  }
  // The releaser is joined only after the queue has been destroyed.
  releaser.join();
  std::lock_guard lock(m);
  EXPECT_EQ(seen, Argv{"https://a.test/"}) << "pending hand-offs must be dropped, not drained";
}

TEST(DesktopLaunchers, AddressTargets) {
  for (std::string_view t : {"https://x.test/", "mailto:a@b.test", "tel:+34", "smb://h/s",
                             "ms-settings:display", "web+x:y"}) {
    EXPECT_TRUE(is_address_target(t)) << t;
  }
  // A scheme starts with a letter and may contain '+' and '-'. A one-letter scheme is refused,
  // since it reads as a drive letter. Text with no ':', or nothing before it, is no address.
  for (std::string_view t : {"c:/Windows/System32/calc.exe", "C:\\Windows", "/mnt/c/x", "-x",
                             "relative/file", "", "https", "1ab:x", ":x"}) {
    EXPECT_FALSE(is_address_target(t)) << t;
  }
}

TEST(DesktopLaunchers, AddressesFromPagesNeverTakeThePathBranchUnderWsl) {
  HandOffEnvironment env;
  env.wsl = true;
  env.wsl_distro = "Debian";
  // Targets that look like paths stay as given and the script has no path branch.
  for (std::string_view t : {"https://x.test/mnt/c/a", "c:/Windows/System32/calc.exe",
                             "/mnt/c/Windows/System32/calc.exe"}) {
    // Under kAddressOnly the target goes into the environment unchanged, with no path conversion.
    // The script used has neither Test-Path nor Invoke-Item.
    auto cmd = launch_command(desktop_launchers[0], t, env, TargetKind::kAddressOnly);
    ASSERT_EQ(cmd.argv.size(), 5u);
    EXPECT_EQ(cmd.argv[4], kPowerShellAddressScript);
    EXPECT_EQ(cmd.argv[4].find("Test-Path"), std::string::npos);
    EXPECT_EQ(cmd.argv[4].find("Invoke-Item"), std::string::npos);
    EXPECT_EQ(cmd.env[0].second, t);
  }
  // The user's own paths still take it.
  auto cmd = launch_command(desktop_launchers[0], "/mnt/c/Users/a.pdf", env);
  EXPECT_EQ(cmd.argv[4], kPowerShellScript);
  EXPECT_EQ(cmd.env[0].second, "C:\\Users\\a.pdf");
}

}  // namespace
}  // namespace lumeto::desktop
