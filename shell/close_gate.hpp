// Tells the end of the user's close request from a page's own window.close(). The engine reports
// both with the same "close" signal of the view; only the first may close the window.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumeto::shell {

class CloseGate {
 public:
  using Clock = std::chrono::steady_clock;

  // How long after the page's answer a close still counts as the user's, should the page's
  // process never confirm that it has answered (see settled()). The engine closes the page itself
  // 50 ms after the answer if the process has not replied by then, so this is only a guard
  // against a stale request, not a wait.
  static constexpr std::chrono::seconds kAnswerBound{5};

  // The user asked to close the window. True when the page is to be asked now; false while the
  // page's leave-page confirmation for an earlier request is still on screen.
  bool user_requested(Clock::time_point now);

  // A leave-page confirmation is about to show. True when it belongs to the user's request (one
  // shown for a link or a reload does not).
  bool confirmation_shown();

  // The confirmation went away. Staying ends the request at once; leaving lets the close the
  // engine sends next count as the user's. An answer that could not be read is treated as
  // leaving, within the bound.
  enum class Answer { kStay, kLeave, kUnknown };
  void confirmation_answered(Answer answer, Clock::time_point now);

  // Whether the leave-page confirmation of the user's request is on screen.
  bool confirming() const { return state_ == State::kConfirming; }

  // Whether the page's answer is awaited; its number, for settled().
  bool waiting() const { return state_ == State::kWaiting; }
  std::uint64_t round() const { return round_; }

  // The page's process has handled everything sent to it before a probe sent in round `round`:
  // its answer to the request, and the close that follows an agreement, have arrived. A close
  // after this is the page's own.
  void settled(std::uint64_t round);

  // The view asked to close. True when this is the end of the user's request; either way the
  // request is over.
  bool take_close(Clock::time_point now);

  // A new document committed: whatever was asked of the old one is over.
  void reset() { state_ = State::kIdle; }

 private:
  enum class State { kIdle, kWaiting, kConfirming };
  void wait(Clock::time_point now);

  State state_ = State::kIdle;
  Clock::time_point since_{};
  std::uint64_t round_ = 0;
};

}  // namespace lumeto::shell
