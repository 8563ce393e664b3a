/*
 * Hands a file path or an address to the desktop's opener. launch_plan turns the desktop_launchers
 * table into ordered commands. hand_off_to_desktop finds each command's program on PATH, spawns it
 * detached with null standard streams and watches it for env.watch. A launcher still running at
 * the deadline, or one exiting with status 0, ends the attempt successfully; any other exit moves
 * on to the next command. Under WSL, paths become Windows paths passed through an environment
 * variable, and HandOffQueue runs hand-offs one at a time on its own thread.
 */
#include "platform/desktop/launcher.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/ascii.hpp"
#include "platform/log.hpp"
#include "platform/user_environment.hpp"

namespace lumeto::desktop {
namespace {

std::string getenv_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Reads the whole file as bytes; a missing file or a stream error gives no value.
std::optional<std::string> read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return ss.str();
}

// Finds `program` in the directories of `path` as an executable regular file.
std::optional<std::string> find_on_path(std::string_view program, std::string_view path) {
  std::size_t start = 0;
  // Each colon-separated entry is tried in order, and an empty entry means the current directory,
  // so "/bin:" tries "/bin/prog" and then "./prog"; the loop ends once start passes the end after
  // the last entry.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string_view::npos) colon = path.size();
    std::string dir(path.substr(start, colon - start));
    if (dir.empty()) dir.push_back('.');
    std::string candidate = dir;
    candidate += '/';
    candidate += program;
    struct stat st {};
    // stat follows links, so a link to an executable regular file is accepted; directories and
    // non-executable files are skipped.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = colon + 1;
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Waits for the launcher to end so that it does not stay a zombie; the pid arrives in the thread
// argument as an integer.
void* reap(void* arg) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(arg));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Hands a still-running launcher to a detached waiter thread with a small stack.
void detach_waiter(pid_t pid) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  void* arg = reinterpret_cast<void*>(static_cast<std::intptr_t>(pid));
  int rc = pthread_create(&thread, &attr, reap, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    log::warning(std::string("cannot start launcher waiter: ") + std::strerror(rc));
  }
}

struct Started {
  pid_t pid;
};

Result<Started> start(const LaunchCommand& cmd, const std::string& program_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads from /dev/null and standard output and error write to it, so the launcher
  // never touches the application's terminal.
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A new session: the launcher is no longer in the application's process group.
  short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setflags(&attr, flags);
  // No signal is blocked and every signal is back at its default action, so the child inherits
  // neither the application's signal mask nor its ignored signals.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  // posix_spawn takes char* arrays; the strings stay owned by cmd and env, which outlive the call.
  for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The user's environment: the app's own overrides stay with the app.
  std::vector<std::string> env = user_environment(cmd.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program_path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return lumeto::error("Cannot start " + cmd.argv[0] + ": " + std::strerror(rc));
  }
  return Started{pid};
}

// Gives "exit status 2" for a normal exit with code 2, "signal 9" for a kill by signal 9, and the
// raw number otherwise.
std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

HandOffEnvironment HandOffEnvironment::from_process() {
  HandOffEnvironment env;
  env.path = getenv_or_empty("PATH");
  // An unset or empty PATH falls back to the usual system directories.
  if (env.path.empty()) env.path = "/usr/local/bin:/usr/bin:/bin";
  env.wsl = running_under_wsl();
  env.wsl_distro = getenv_or_empty("WSL_DISTRO_NAME");
  env.wslenv = getenv_or_empty("WSLENV");
  return env;
}

std::string windows_target(std::string_view target, std::string_view distro) {
  auto backslashed = [](std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  };
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  constexpr std::string_view kMnt = "/mnt/";
  // "/mnt/c/Users/a" becomes "C:\Users\a" and "/mnt/d" becomes "D:\"; "/mnt/cd" is not a drive,
  // because the letter must be followed by "/" or the end.
  if (target.starts_with(kMnt) && target.size() > kMnt.size() && is_letter(target[kMnt.size()]) &&
      (target.size() == kMnt.size() + 1 || target[kMnt.size() + 1] == '/')) {
    char drive = target[kMnt.size()];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
    std::string rest = backslashed(target.substr(kMnt.size() + 1));
    if (rest.empty()) rest.push_back('\\');
    std::string out(1, drive);
    out += ':';
    out += rest;
    return out;
  }
  if (target.starts_with('/') && !distro.empty()) {
    return "\\\\wsl.localhost\\" + std::string(distro) + backslashed(target);
  }
  return std::string(target);
}

bool is_address_target(std::string_view target) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (target.empty() || !alpha(target[0])) return false;
  std::size_t i = 1;
  while (i < target.size() && (alpha(target[i]) || (target[i] >= '0' && target[i] <= '9') ||
                               target[i] == '+' || target[i] == '-' || target[i] == '.')) {
    ++i;
  }
  return i >= 2 && i < target.size() && target[i] == ':';
}

LaunchCommand launch_command(const Launcher& launcher, std::string_view target,
                             const HandOffEnvironment& env, TargetKind kind) {
  LaunchCommand cmd;
  cmd.argv.emplace_back(launcher.program);
  const bool address_only = kind == TargetKind::kAddressOnly;
  // argv[0] is always the program, which is why callers may name the command by cmd.argv[0].
  for (std::size_t i = 0; i < launcher.arg_count; ++i) {
    // The PowerShell script is the last fixed argument; addresses get the one without paths.
    const bool script =
        launcher.passing == TargetPassing::kEnvironment && i + 1 == launcher.arg_count;
    cmd.argv.emplace_back(script && address_only ? kPowerShellAddressScript : launcher.args[i]);
  }
  switch (launcher.passing) {
    case TargetPassing::kEnvironment: {
      std::string name(kWslTargetVariable);
      cmd.env.emplace_back(
          name, address_only ? std::string(target) : windows_target(target, env.wsl_distro));
      // Adding the variable's name to WSLENV lets the variable reach the Windows side; an existing
      // WSLENV is kept, with the name appended after a colon.
      cmd.env.emplace_back("WSLENV", env.wslenv.empty() ? name : env.wslenv + ":" + name);
      break;
    }
    case TargetPassing::kDotSlashIfDash:
      // A target such as "-x" becomes "./-x", so the launcher cannot read it as an option.
      cmd.argv.push_back(target.starts_with('-') ? "./" + std::string(target)
                                                 : std::string(target));
      break;
    case TargetPassing::kAfterDoubleDash:
      cmd.argv.emplace_back(target);
      break;
  }
  return cmd;
}

std::vector<LaunchCommand> launch_plan(std::string_view target, const HandOffEnvironment& env,
                                       TargetKind kind) {
  std::vector<LaunchCommand> plan;
  // The plan keeps the order of desktop_launchers and leaves out WSL-only launchers unless the
  // environment is WSL.
  for (const Launcher& l : desktop_launchers) {
    if (l.wsl_only && !env.wsl) continue;
    plan.push_back(launch_command(l, target, env, kind));
  }
  return plan;
}

bool detect_wsl(const std::filesystem::path& root) {
  auto kernel = read_text(root / "proc/sys/kernel/osrelease");
  if (!kernel) kernel = read_text(root / "proc/version");
  // A WSL kernel names microsoft in its release string, case ignored, and proc/version is read
  // when osrelease cannot be; every path is read under root.
  if (!kernel || !contains_ignoring_ascii_case(*kernel, "microsoft")) return false;
  std::error_code ec;
  // A Docker container running on a WSL kernel does not count as WSL.
  if (std::filesystem::exists(root / ".dockerenv", ec)) return false;
  if (auto cgroup = read_text(root / "proc/self/cgroup");
      cgroup && cgroup->find("docker") != std::string::npos) {
    return false;
  }
  return true;
}

bool running_under_wsl() {
  // Detected once, on the first call, and cached for the rest of the process.
  static const bool wsl = detect_wsl("/");
  return wsl;
}

Status<> hand_off_to_desktop(std::string_view target) {
  return hand_off_to_desktop(target, HandOffEnvironment::from_process());
}

Status<> hand_off_to_desktop(std::string_view target, const HandOffEnvironment& env,
                             TargetKind kind) {
  // In address-only mode, a target without a scheme is refused before any launcher runs.
  if (kind == TargetKind::kAddressOnly && !is_address_target(target)) {
    return lumeto::error("Not an address: " + std::string(target));
  }
  std::optional<std::string> first_exit_failure;
  // Reported only when no launcher ran to an exit; with an empty plan it stays "No launcher
  // available".
  std::string last_start_error = "No launcher available";
  for (const LaunchCommand& cmd : launch_plan(target, env, kind)) {
    auto program = find_on_path(cmd.argv[0], env.path);
    if (!program) {
      last_start_error = "Cannot start " + cmd.argv[0] + ": not found";
      continue;
    }
    auto started = start(cmd, *program);
    if (!started) {
      last_start_error = started.error();
      continue;
    }
    const pid_t pid = started->pid;
    const auto deadline = std::chrono::steady_clock::now() + env.watch;
    bool running = true;
    int status = 0;
    while (true) {
      // With WNOHANG, waitpid returns 0 while the child still runs; each sleep lasts at most
      // env.poll and never goes past the deadline.
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        running = false;
        break;
      }
      if (r < 0) {
        if (errno == EINTR) continue;
        // A watch failure other than EINTR ends the whole hand-off without trying the later
        // launchers.
        return lumeto::error(std::string("Cannot watch launcher: ") + std::strerror(errno));
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(env.poll, deadline - now));
    }
    if (running) {
      // A launcher still running at the deadline counts as handed off, and the waiter thread reaps
      // it later.
      detach_waiter(pid);
      return ok();
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
    // The first launcher's exit failure is kept over later ones and over start errors.
    if (!first_exit_failure) {
      first_exit_failure =
          "Launcher " + joined(cmd.argv) + " failed with " + describe_status(status);
    }
  }
  return lumeto::error(first_exit_failure.value_or(last_start_error));
}

HandOffQueue::HandOffQueue()
    : HandOffQueue([](const std::string& target) {
        // Nothing is shown for a failed hand-off; the debug log says so (tests order on it).
        if (auto done = hand_off_to_desktop(target, HandOffEnvironment::from_process(),
                                            TargetKind::kAddressOnly);
            !done) {
          log::debug("hand-off failed: " + done.error());
        }
      }) {}

HandOffQueue::HandOffQueue(Handler handler) : HandOffQueue(std::move(handler), Limits{}) {}

HandOffQueue::HandOffQueue(Handler handler, Limits limits)
    : handler_(std::move(handler)), limits_(std::move(limits)), worker_([this] { run(); }) {
  // Without a clock of its own, the queue measures repeat windows with steady_clock.
  if (!limits_.clock) limits_.clock = [] { return std::chrono::steady_clock::now(); };
}

HandOffQueue::~HandOffQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Launches not yet started are dropped, so the process ends soon after its window.
    if (!pending_.empty()) {
      log::debug("dropping " + std::to_string(pending_.size()) + " pending hand-off(s) at exit");
    }
    // A hand-off already running on the worker is not interrupted; join waits for it to return.
    pending_.clear();
  }
  wake_.notify_one();
  worker_.join();
}

namespace {
constexpr std::size_t kMaxRecent = 32;  // bounds the repeat memory whatever the window
}  // namespace

bool HandOffQueue::enqueue(std::string target) {
  {
    std::lock_guard lock(mutex_);
    const auto now = limits_.clock();
    // recent_ is kept in arrival order, so expired entries are all at the front. With a two-second
    // window, a target seen at t=0 is refused at t=1 and accepted again at t=2.5.
    while (!recent_.empty() && now - recent_.front().first >= limits_.repeat_window) {
      recent_.pop_front();
    }
    for (const auto& [when, seen] : recent_) {
      if (seen == target) {
        log::debug("hand-off repeated within the repeat window, dropped");
        return false;
      }
    }
    // A target refused because the queue is full is not recorded, so it can be sent again at once.
    if (pending_.size() >= limits_.max_pending) {
      log::debug("hand-off queue full, dropped");
      return false;
    }
    recent_.emplace_back(now, target);
    // Past 32 entries the oldest is forgotten, even while it is still inside the window.
    if (recent_.size() > kMaxRecent) recent_.pop_front();
    pending_.push_back(std::move(target));
  }
  // The worker is notified after the lock is released, so it can take the lock straight away.
  wake_.notify_one();
  return true;
}

void HandOffQueue::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    // Stopping takes precedence over pending work, which the destructor has already cleared.
    if (stopping_) return;
    std::string target = std::move(pending_.front());
    pending_.pop_front();
    // The lock is released around the handler so that enqueue is not blocked during a launch;
    // targets run one at a time, in arrival order.
    lock.unlock();
    handler_(target);
    lock.lock();
  }
}

}  // namespace lumeto::desktop
