#include "app/recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumeto::app {
namespace {

using std::chrono::seconds;

TEST(Recovery, ThreeProcessEndsWithinAMinuteStopTheReloads) {
  Recovery r;
  const auto t0 = RecoveryClock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(r.on_web_process_ended(t0));
  EXPECT_TRUE(r.on_web_process_ended(t0 + seconds(10)));
  EXPECT_FALSE(r.on_web_process_ended(t0 + seconds(59)));
  // Two ends have left the minute (the one at 59 s is still in it): this one reloads.
  EXPECT_TRUE(r.on_web_process_ended(t0 + seconds(75)));
  EXPECT_FALSE(r.on_web_process_ended(t0 + seconds(76)));
  EXPECT_TRUE(r.on_web_process_ended(t0 + seconds(200)));
}

TEST(Recovery, RetriesGrowUntilALoadCommitsOrTheUserGoesElsewhere) {
  Recovery r;
  EXPECT_FALSE(r.pending());
  const seconds expected[] = {seconds(2),  seconds(4),  seconds(8),  seconds(16),
                              seconds(32), seconds(60), seconds(60), seconds(60)};
  for (seconds d : expected) {
    EXPECT_EQ(r.on_load_failed("https://lumeto.es/x", LoadFailure::kNoAnswer), d);
  }
  ASSERT_TRUE(r.pending());
  EXPECT_EQ(*r.pending(), "https://lumeto.es/x");
  r.on_load_committed();
  EXPECT_FALSE(r.pending());
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/y", LoadFailure::kNoConnection), seconds(2));
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/y", LoadFailure::kNoAnswer), seconds(4));
  r.on_other_load_started();
  EXPECT_FALSE(r.pending());
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/z", LoadFailure::kNoAnswer), seconds(2));
}

TEST(Recovery, ACertificateFailureIsNeverRetriedAndEndsThePendingRetry) {
  Recovery r;
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/x", LoadFailure::kNoAnswer), seconds(2));
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/x", LoadFailure::kCertificate), std::nullopt);
  EXPECT_FALSE(r.pending());
  EXPECT_FALSE(r.on_network_available());
  // The user's own retry starts the backoff afresh.
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/x", LoadFailure::kNoAnswer), seconds(2));
}

TEST(Recovery, ANetworkThatKeepsChangingBringsOneRetryForwardPerTimedAttempt) {
  Recovery r;
  EXPECT_FALSE(r.on_network_available());  // nothing pending
  // Route changes every few hundred milliseconds while the service stays down.
  int attempts = 1;
  EXPECT_EQ(r.on_load_failed("https://lumeto.es/", LoadFailure::kNoAnswer), seconds(2));
  std::vector<seconds> delays;
  for (int timed = 0; timed < 4; ++timed) {
    for (int change = 0; change < 50; ++change) {
      if (r.on_network_available()) {
        ++attempts;
        delays.push_back(*r.on_load_failed("https://lumeto.es/", LoadFailure::kNoAnswer));
      }
    }
    r.on_timed_retry();
    ++attempts;
    delays.push_back(*r.on_load_failed("https://lumeto.es/", LoadFailure::kNoAnswer));
  }
  // Two attempts per timed step, each growing the delay, instead of one per change.
  EXPECT_EQ(attempts, 9);
  EXPECT_EQ(delays, (std::vector<seconds>{seconds(4), seconds(8), seconds(16), seconds(32),
                                          seconds(60), seconds(60), seconds(60), seconds(60)}));
  // A commit ends it all.
  r.on_load_committed();
  EXPECT_FALSE(r.on_network_available());
}

// The test builds' timer scale: what LUMETO_TEST_TIME_SCALE may say, and what it does to waits.
TEST(RecoveryTimeScale, ParsingAndScaledWaits) {
  const struct {
    const char* text;
    double scale;
  } parsed[] = {
      {nullptr, 1.0}, {"", 1.0},    {"0.25", 0.25}, {"1", 1.0},    {"0.01", 0.01},
      {"0.001", 1.0}, {"0", 1.0},   {"-0.5", 1.0},  {"2", 1.0},    {"0.25s", 1.0},
      {" 0.5", 0.5},  {"nan", 1.0}, {"inf", 1.0},   {"1e-1", 0.1}, {"abc", 1.0},
  };
  for (const auto& row : parsed) {
    SCOPED_TRACE(row.text ? row.text : "(unset)");
    EXPECT_DOUBLE_EQ(parse_time_scale(row.text), row.scale);
  }
  using std::chrono::milliseconds;
  EXPECT_EQ(scaled_wait(seconds(2), 1.0), milliseconds(2000));
  EXPECT_EQ(scaled_wait(seconds(2), 0.25), milliseconds(500));
  EXPECT_EQ(scaled_wait(seconds(60), 0.1), milliseconds(6000));
  // The commit timeout: 30 s unscaled, never below the floor when scaled.
  EXPECT_EQ(scaled_commit_wait(1.0), milliseconds(30000));
  EXPECT_EQ(scaled_commit_wait(0.5), milliseconds(15000));
  EXPECT_EQ(scaled_commit_wait(0.1), milliseconds(kShortestTestCommitWait));
}

}  // namespace
}  // namespace lumeto::app
