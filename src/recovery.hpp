// When and how the main view comes back by itself: after its web process ended abnormally and
// after its page failed to load for want of a network. Plain state; the toolkit glue acts on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lumeto::app {

using RecoveryClock = std::chrono::steady_clock;

class Recovery {
 public:
  // The web process ended abnormally: true when the last address should be loaded again. Three
  // ends within a minute stop this, so a page that kills its process every time stays down.
  bool on_web_process_ended(RecoveryClock::time_point now);

  // The main frame failed with a network error: the delay before trying `address` again
  // (2, 4, 8 ... capped at 60 seconds, growing with each failure in a row).
  std::chrono::seconds on_network_failure(std::string address);
  // A page committed: no retry pending any more, the next failure starts at the first delay.
  void on_load_committed();
  // A load started that the retry did not ask for: the user went elsewhere, stop retrying.
  void on_other_load_started();
  // The address to retry now, if a retry is pending (the timer fired or the network came back).
  const std::optional<std::string>& pending() const { return pending_; }

 private:
  std::deque<RecoveryClock::time_point> ends_;
  std::optional<std::string> pending_;
  unsigned failures_in_a_row_ = 0;
};

// Reload keys: F5 and Ctrl+R reload; with Shift as well they reload bypassing the cache.
enum class ReloadKey { kNone, kReload, kReloadBypassingCache };
// `keyval` is an X keysym (as GDK reports it); modifiers other than Ctrl and Shift make it none.
ReloadKey reload_key(std::uint32_t keyval, bool ctrl, bool shift, bool other_modifiers);

}  // namespace lumeto::app
