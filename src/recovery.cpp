/*
 * Holds the main view's recovery state: the web process ends seen within the last minute, and a
 * pending retry address whose delay doubles with each failure in a row. Commits, other loads and
 * certificate failures clear the retry through reset.
 */
#include "src/recovery.hpp"

#include <algorithm>

namespace lumeto::app {
namespace {
constexpr auto kEndWindow = std::chrono::minutes(1);
constexpr std::size_t kEndsBeforeGivingUp = 3;
constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{60};
}  // namespace

bool Recovery::on_web_process_ended(RecoveryClock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kEndWindow) ends_.pop_front();
  ends_.push_back(now);
  // The new end counts too, so the third end within a minute returns false.
  return ends_.size() < kEndsBeforeGivingUp;
}

std::optional<std::chrono::seconds> Recovery::on_load_failed(std::string address, LoadFailure why) {
  if (why == LoadFailure::kCertificate) {
    // Trying again cannot fix it, and there is no way past it: the user decides when to retry.
    reset();
    return std::nullopt;
  }
  pending_ = std::move(address);
  std::chrono::seconds delay = kFirstDelay;
  // With two failures already in a row the delay goes 2, 4, 8 seconds; the loop stops once 60 is
  // reached and min caps it.
  for (unsigned i = 0; i < failures_in_a_row_ && delay < kLongestDelay; ++i) delay *= 2;
  if (failures_in_a_row_ < 32) ++failures_in_a_row_;
  return std::min(delay, kLongestDelay);
}

void Recovery::on_timed_retry() {
  early_retry_allowed_ = true;
}

bool Recovery::on_network_available() {
  if (!pending_ || !early_retry_allowed_) return false;
  early_retry_allowed_ = false;
  return true;
}

void Recovery::on_load_committed() {
  reset();
}

void Recovery::on_other_load_started() {
  reset();
}

void Recovery::reset() {
  pending_.reset();
  failures_in_a_row_ = 0;
  early_retry_allowed_ = true;
}

}  // namespace lumeto::app
