/*
 * Spawns a throw-away program with standard error piped back, then waits for it under one
 * deadline: first reading standard error to end of file, then polling for its exit, killing it if
 * time runs out. One process-wide probe and its cached verdict sit behind a single mutex.
 * start_sandbox_probe only launches the probe early, and sandbox_usable joins it, caches the
 * result and reports an unusable sandbox once. A probe that times out counts as usable.
 */
#include "webdata/sandbox_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/log.hpp"

// Passed to posix_spawn, so the probe inherits the app's environment unchanged.
extern char** environ;

namespace lumeto::webdata {
namespace {

using Clock = std::chrono::steady_clock;

// The first line of what the program wrote, without control characters.
std::string first_line(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, text.find('\n'))) {
    // Bytes below 0x20 and DEL become '?', so the diagnostic stays one printable line. With no
    // newline, find gives npos and the whole text is kept.
    out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  }
  return out;
}

std::string exit_description(int status) {
  // For example, a program calling exit(1) gives "exit status 1".
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + ::strsignal(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace

std::vector<std::string> sandbox_probe_command(std::string_view bwrap) {
  // --die-with-parent: a probe never outlives the app, however the app ends.
  return {std::string(bwrap),
          "--die-with-parent",
          "--unshare-pid",
          "--unshare-net",
          "--unshare-ipc",
          "--unshare-uts",
          "--ro-bind",
          "/",
          "/",
          "--proc",
          "/proc",
          "--dev",
          "/dev",
          "--",
          "/bin/true"};
}

ProcessProbe ProcessProbe::start(const std::vector<std::string>& argv) {
  ProcessProbe probe;
  if (argv.empty()) {
    // Setup failures leave the probe already joined with its error, so join returns that without
    // waiting and the destructor has no process to kill.
    probe.joined_ = true;
    probe.outcome_ = error("no program to run");
    return probe;
  }
  int pipe_fds[2];
  // Both ends are close-on-exec; the write end reaches the child only through the dup2 onto
  // standard error, so end of file comes once the program and its children close it.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    probe.joined_ = true;
    probe.outcome_ = error(std::string("cannot make a pipe: ") + std::strerror(errno));
    return probe;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  pid_t pid = -1;
  // args[0] is run as given, with no PATH search; rc is an error number, not errno.
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    probe.joined_ = true;
    probe.outcome_ = error("cannot run " + argv[0] + ": " + std::strerror(rc));
    return probe;
  }
  probe.pid_ = pid;
  probe.error_fd_ = pipe_fds[0];
  return probe;
}

ProcessProbe::ProcessProbe(ProcessProbe&& other) noexcept
    : pid_(other.pid_),
      error_fd_(other.error_fd_),
      joined_(other.joined_),
      timed_out_(other.timed_out_),
      outcome_(std::move(other.outcome_)) {
  other.pid_ = -1;
  other.error_fd_ = -1;
  // Marked joined with no process or descriptor, so the moved-from probe's destructor does
  // nothing.
  other.joined_ = true;
}

ProcessProbe::~ProcessProbe() {
  kill_and_reap();
}

void ProcessProbe::kill_and_reap() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Retried on EINTR so the killed child is always reaped and leaves no zombie.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (error_fd_ >= 0) {
    ::close(error_fd_);
    error_fd_ = -1;
  }
}

Status<> ProcessProbe::join(std::chrono::milliseconds limit) {
  if (joined_) return outcome_;
  // Set before waiting, so even a call that times out makes later calls return the cached outcome.
  joined_ = true;
  const auto deadline = Clock::now() + limit;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at zero: poll with 0 returns at once, whereas a negative timeout would wait forever.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };

  // Standard error until end of file (the program and its children are done with it), keeping
  // only the head.
  std::string text;
  bool eof = false;
  while (!eof) {
    pollfd p{error_fd_, POLLIN, 0};
    int n = ::poll(&p, 1, remaining_ms());
    if (n < 0 && errno == EINTR) continue;
    // A poll error other than EINTR also ends reading; eof stays false, the exit wait is skipped
    // and done stays 0, which counts as a timeout.
    if (n <= 0) break;  // the limit passed
    char buf[4096];
    ssize_t r = ::read(error_fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      eof = true;
      break;
    }
    // Reading goes on once the buffer is full so the pipe is drained; for example, with 500 bytes
    // kept and 100 read, keep is 12, and after that 0.
    std::size_t keep = std::min(static_cast<std::size_t>(r), kMaxErrorText - text.size());
    text.append(buf, keep);
  }

  int status = 0;
  pid_t done = 0;
  // End of file does not mean the program has exited; its exit is polled every millisecond until
  // the deadline.
  while (eof) {
    done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done != 0 || remaining_ms() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done <= 0) {
    bool failed_wait = done < 0;
    // errno is saved before kill_and_reap can overwrite it.
    int err = errno;
    kill_and_reap();
    timed_out_ = !failed_wait;
    outcome_ = failed_wait
                   ? error(std::string("cannot wait for the probe: ") + std::strerror(err))
                   : error("the probe did not finish in " + std::to_string(limit.count()) + " ms");
    return outcome_;
  }
  // waitpid has reaped the child, so the pid is cleared and the destructor never signals a reused
  // pid.
  pid_ = -1;
  ::close(error_fd_);
  error_fd_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome_ = ok();
  } else {
    std::string line = first_line(text);
    // Standard error "boom" with exit 1 gives "boom (exit status 1)"; empty standard error gives
    // only "exit status 1".
    outcome_ = error(line.empty() ? exit_description(status)
                                  : line + " (" + exit_description(status) + ")");
  }
  return outcome_;
}

namespace {

// The process-wide probe and its verdict; one lock.
struct SandboxState {
  std::mutex mutex;
  // Present from start until a verdict is reached.
  std::optional<ProcessProbe> probe;
  // Set once and never cleared: the verdict lasts for the rest of the process.
  std::optional<bool> usable;
};

SandboxState& state() {
  static SandboxState s;
  return s;
}

// Far longer than the few milliseconds the probe takes, short enough that a stuck bubblewrap
// cannot hold the window back for long.
constexpr std::chrono::milliseconds kProbeLimit{5000};

}  // namespace

std::string unsandboxed_line(bool bwrap_installed, std::string_view cause) {
  std::string line = "web content runs without the engine's sandbox: ";
  if (!bwrap_installed) {
    line += std::string(kBubblewrapPath) + " is missing (" + std::string(cause) +
            "); install the bubblewrap package to turn the sandbox on";
  } else {
    line += "bubblewrap cannot set up its namespaces here (" + std::string(cause) +
            "); allow unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1, "
            "user.max_user_namespaces and user.max_mnt_namespaces above 0, or an AppArmor "
            "profile that lets bwrap use them) to turn the sandbox on";
  }
  return line;
}

void report_unsandboxed(std::string_view line) {
  static std::once_flag once;
  // call_once lets concurrent callers print at most one line between them.
  std::call_once(once, [&] {
    std::string text = first_line(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void start_sandbox_probe() {
  SandboxState& s = state();
  std::lock_guard lock(s.mutex);
  // Neither a second probe while one runs nor a new one after the verdict.
  if (s.probe || s.usable) return;
  s.probe.emplace(ProcessProbe::start(sandbox_probe_command()));
}

bool sandbox_usable() {
  SandboxState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.usable) return *s.usable;
  if (!s.probe) s.probe.emplace(ProcessProbe::start(sandbox_probe_command()));
  // Joined with the mutex held, so concurrent callers all wait for this one verdict.
  auto outcome = s.probe->join(kProbeLimit);
  // Success or a timeout means usable; an exit with status 1 means unusable.
  s.usable = outcome.ok() || s.probe->timed_out();
  if (!outcome && s.probe->timed_out()) {
    log::info("the sandbox probe is slow (" + outcome.error() +
              "); web processes keep the sandbox");
  } else if (!outcome) {
    const std::string bwrap(kBubblewrapPath);
    // access tells a missing bubblewrap from one present that failed.
    report_unsandboxed(unsandboxed_line(::access(bwrap.c_str(), X_OK) == 0, outcome.error()));
  }
  // Already reaped by join; dropping it ends the shared state's use of the probe.
  s.probe.reset();
  return *s.usable;
}

}  // namespace lumeto::webdata
