// Hands an address or path to the desktop's default handler through external launcher
// programs, tried in a fixed order.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::desktop {

// How a launcher receives the target.
enum class TargetPassing {
  kEnvironment,      // in kWslTargetVariable, never on the command line
  kDotSlashIfDash,   // last argument; "./" put before a target that starts with "-"
  kAfterDoubleDash,  // last argument, after a "--" that ends the options
};

struct Launcher {
  std::string_view program;
  std::array<std::string_view, 4> args;
  std::size_t arg_count;
  TargetPassing passing;
  bool wsl_only;
};

// Environment variable that carries the target to Windows under WSL.
inline constexpr std::string_view kWslTargetVariable = "LUMETO_OPEN_TARGET";

// Opens an existing path with the shell's item invocation and starts anything else (an address).
inline constexpr std::string_view kPowerShellScript =
    "$t = $env:LUMETO_OPEN_TARGET; "
    "if (Test-Path -LiteralPath $t) { Invoke-Item -LiteralPath $t } else { Start-Process $t }";

// For addresses that come from pages: started as an address only, never looked up as a path.
inline constexpr std::string_view kPowerShellAddressScript =
    "Start-Process $env:LUMETO_OPEN_TARGET";

// What a hand-off target may be. Addresses from pages must never be read as local paths (a
// one-letter scheme such as "c:" would be a drive letter to Windows).
enum class TargetKind {
  kAddressOrPath,  // a user's own choice (opener commands): paths are opened as items
  kAddressOnly,    // from navigation: must begin with a scheme of two or more letters
};

// True when `target` begins with a scheme of at least two characters followed by ":".
bool is_address_target(std::string_view target);

inline constexpr std::array<Launcher, 7> desktop_launchers = {{
    {"powershell.exe",
     {"-NoProfile", "-NonInteractive", "-Command", kPowerShellScript},
     4,
     TargetPassing::kEnvironment,
     true},
    {"xdg-open", {}, 0, TargetPassing::kDotSlashIfDash, false},
    {"gio", {"open"}, 1, TargetPassing::kDotSlashIfDash, false},
    {"gnome-open", {}, 0, TargetPassing::kDotSlashIfDash, false},
    {"kde-open6", {"--"}, 1, TargetPassing::kAfterDoubleDash, false},
    {"kde-open5", {"--"}, 1, TargetPassing::kAfterDoubleDash, false},
    {"kde-open", {"--"}, 1, TargetPassing::kAfterDoubleDash, false},
}};

// One concrete start: the argument vector (program first) and variables to set or replace.
struct LaunchCommand {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;
};

// What the hand-off reads from its surroundings; `from_process()` takes the real values.
struct HandOffEnvironment {
  std::string path;        // PATH to search for the launchers
  bool wsl = false;        // whether launcher 0 is tried
  std::string wsl_distro;  // WSL_DISTRO_NAME
  std::string wslenv;      // existing WSLENV
  std::chrono::milliseconds watch{250};
  std::chrono::milliseconds poll{10};

  static HandOffEnvironment from_process();
};

// Builds the start of one launcher row for `target`.
LaunchCommand launch_command(const Launcher& launcher, std::string_view target,
                             const HandOffEnvironment& env,
                             TargetKind kind = TargetKind::kAddressOrPath);

// The starts to try, in order: row 0 only under WSL, then rows 1 to 6.
std::vector<LaunchCommand> launch_plan(std::string_view target, const HandOffEnvironment& env,
                                       TargetKind kind = TargetKind::kAddressOrPath);

// Under WSL, the Windows form of a Linux path: /mnt/<drive>/... becomes "<DRIVE>:\...", any other
// absolute path the distribution's share path; everything else (addresses) is unchanged.
std::string windows_target(std::string_view target, std::string_view distro);

// WSL detection over a root directory (normally "/"): the kernel release (or, when that cannot
// be read, the kernel version text) mentions "microsoft" in any case, and no container marker.
bool detect_wsl(const std::filesystem::path& root);

// detect_wsl("/") decided once per process.
bool running_under_wsl();

// Gives `target` to the first launcher that starts and keeps running for the watch time or exits
// with status 0. Blocks for up to the watch time per launcher tried. Launchers still running are
// reaped by a detached waiter thread.
Status<> hand_off_to_desktop(std::string_view target);
Status<> hand_off_to_desktop(std::string_view target, const HandOffEnvironment& env,
                             TargetKind kind = TargetKind::kAddressOrPath);

// Runs hand-offs one at a time, in the order given, on a worker thread of its own, so the caller
// (the navigation handler on the main thread) can answer at once. Results are dropped. Bounded:
// at most `max_pending` wait (the rest are dropped with a debug line), and a target equal to one
// accepted within `repeat_window` is dropped as a repeat. On destruction the pending targets are
// dropped; only a hand-off already running is finished.
class HandOffQueue {
 public:
  using Handler = std::function<void(const std::string&)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Limits {
    std::size_t max_pending = 4;
    std::chrono::milliseconds repeat_window{2000};
    Clock clock;  // steady_clock::now when empty
  };
  HandOffQueue();  // hands off addresses only, with the process environment
  explicit HandOffQueue(Handler handler);
  HandOffQueue(Handler handler, Limits limits);
  ~HandOffQueue();
  HandOffQueue(const HandOffQueue&) = delete;
  HandOffQueue& operator=(const HandOffQueue&) = delete;

  // False when the target was dropped (queue full or a repeat).
  bool enqueue(std::string target);

 private:
  void run();

  Handler handler_;
  Limits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> pending_;
  // Recently accepted targets with their time, oldest first; trimmed to the repeat window.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> recent_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace lumeto::desktop
