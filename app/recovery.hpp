// When and how the main view comes back by itself: after its web process ended abnormally and
// after its page failed to load. Plain state; the toolkit glue acts on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lumeto::app {

using RecoveryClock = std::chrono::steady_clock;

// Why a main-frame load failed, as the user is told.
enum class LoadFailure {
  kNoConnection,  // no network, or the name could not be looked up
  kNoAnswer,      // the server refused, reset, answered with something that is not HTTP, looped
                  // its redirects, or did not answer in time
  kCertificate,   // the server's certificate is not trusted: never retried by itself
};

// A load that has not committed by then counts as failed.
inline constexpr std::chrono::seconds kCommitTimeout{30};

// How long the recovery really waits for a retry delay or the commit timeout. In the shipped
// program exactly as long. A build made with LUMETO_TEST_HOOKS (the sanitizer build the suite
// runs; never a package) shortens both by the factor in the environment variable
// LUMETO_TEST_TIME_SCALE, so the suite's recovery tests take seconds rather than minutes; the
// commit timeout stays at least kShortestTestCommitWait, which a loaded test machine's first load
// needs. The log and the error page keep naming the unscaled delays.
std::chrono::milliseconds real_retry_wait(std::chrono::seconds delay);
std::chrono::milliseconds real_commit_wait();
inline constexpr std::chrono::seconds kShortestTestCommitWait{10};
// The factor LUMETO_TEST_TIME_SCALE names: a decimal number from 0.01 to 1; anything else
// (absent, empty, out of range, not a number) is 1. Read by test builds only.
double parse_time_scale(const char* text);
// The wait for `logical` under `scale`, and the commit wait with its floor.
std::chrono::milliseconds scaled_wait(std::chrono::milliseconds logical, double scale);
std::chrono::milliseconds scaled_commit_wait(double scale);

class Recovery {
 public:
  // The web process ended abnormally: true when the last address should be loaded again. Three
  // ends within a minute stop this, so a page that kills its process every time stays down.
  bool on_web_process_ended(RecoveryClock::time_point now);

  // The main frame failed to load `address`: the delay before it is tried again (2, 4, 8 ...
  // capped at 60 seconds, growing with each failure in a row), or none for a certificate failure.
  std::optional<std::chrono::seconds> on_load_failed(std::string address, LoadFailure why);
  // The retry timer fired: its attempt may be followed by one early retry on a network change.
  void on_timed_retry();
  // The network changed and is available: true when the pending retry should run now. At most
  // one such early retry between two timed ones, so a network that keeps changing cannot turn the
  // backoff into a storm; the early attempt's failure still grows the delay.
  bool on_network_available();
  // A page committed: no retry pending any more, the next failure starts at the first delay.
  void on_load_committed();
  // A load started that the retry did not ask for: the user went elsewhere, stop retrying.
  void on_other_load_started();
  // The address to retry now, if a retry is pending (the timer fired or the network came back).
  const std::optional<std::string>& pending() const { return pending_; }

 private:
  void reset();

  std::deque<RecoveryClock::time_point> ends_;
  std::optional<std::string> pending_;
  unsigned failures_in_a_row_ = 0;
  bool early_retry_allowed_ = true;
};

}  // namespace lumeto::app
