/*
 * Turns recovery delays into real waits, shortened only when a test build reads a scale factor,
 * and keeps Recovery's state: a rolling minute of web-process ends, a doubling retry delay for
 * failed loads, and a flag allowing one early retry per timed one. A commit, another load or a
 * certificate failure resets all three retry fields.
 */
#include "app/recovery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace lumeto::app {
namespace {
constexpr auto kEndWindow = std::chrono::minutes(1);
constexpr std::size_t kEndsBeforeGivingUp = 3;
constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{60};

double time_scale() {
#ifdef LUMETO_TEST_HOOKS
  static const double scale = parse_time_scale(std::getenv("LUMETO_TEST_TIME_SCALE"));
  return scale;
#else
  return 1.0;
#endif
}

}  // namespace

double parse_time_scale(const char* text) {
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Trailing text such as "0.5s" leaves end on a character, so the whole value falls back to 1.
  if (*end != '\0' || !std::isfinite(value) || value < 0.01 || value > 1.0) return 1.0;
  return value;
}

std::chrono::milliseconds scaled_wait(std::chrono::milliseconds logical, double scale) {
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::llround(logical.count() * scale)));
}

std::chrono::milliseconds scaled_commit_wait(double scale) {
  if (scale >= 1.0) return kCommitTimeout;
  // At scale 0.1 the 30 s timeout becomes 3000 ms, which is raised to the 10 s floor.
  return std::max<std::chrono::milliseconds>(scaled_wait(kCommitTimeout, scale),
                                             kShortestTestCommitWait);
}

std::chrono::milliseconds real_retry_wait(std::chrono::seconds delay) {
  return scaled_wait(delay, time_scale());
}

std::chrono::milliseconds real_commit_wait() {
  return scaled_commit_wait(time_scale());
}

bool Recovery::on_web_process_ended(RecoveryClock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kEndWindow) ends_.pop_front();
  ends_.push_back(now);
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
  // With three earlier failures in a row the loop doubles 2 s to 16 s; with five it reaches 64 s
  // and the min returns 60.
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
