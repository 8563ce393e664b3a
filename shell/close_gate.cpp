/*
 * Tracks one close request as a small state machine. A user request moves Idle to Waiting, a shown
 * confirmation moves Waiting to Confirming, and the answer returns it to Idle or Waiting again.
 * Each wait bumps the round so a stale `settled()` is ignored. `take_close` always resets to Idle.
 */
#include "shell/close_gate.hpp"

namespace lumeto::shell {

void CloseGate::wait(Clock::time_point now) {
  state_ = State::kWaiting;
  since_ = now;
  ++round_;
}

bool CloseGate::user_requested(Clock::time_point now) {
  if (state_ == State::kConfirming) return false;
  wait(now);
  return true;
}

void CloseGate::settled(std::uint64_t round) {
  if (state_ == State::kWaiting && round == round_) state_ = State::kIdle;
}

bool CloseGate::confirmation_shown() {
  if (state_ != State::kWaiting) return false;
  state_ = State::kConfirming;
  return true;
}

void CloseGate::confirmation_answered(Answer answer, Clock::time_point now) {
  if (state_ != State::kConfirming) return;
  if (answer == Answer::kStay) {
    state_ = State::kIdle;
    return;
  }
  wait(now);
}

bool CloseGate::take_close(Clock::time_point now) {
  // Waiting since t, a close at t+3 s counts as the user's, but one at t+6 s does not.
  const bool users =
      state_ == State::kConfirming || (state_ == State::kWaiting && now - since_ <= kAnswerBound);
  state_ = State::kIdle;
  return users;
}

}  // namespace lumeto::shell
