#include "shell/close_gate.hpp"

#include <algorithm>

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
  const bool users =
      state_ == State::kConfirming || (state_ == State::kWaiting && now - since_ <= kAnswerBound);
  state_ = State::kIdle;
  return users;
}

std::vector<std::size_t> entries_to_remove(std::span<const MenuEntry> entries) {
  std::vector<std::size_t> out;
  std::size_t pending_separator = entries.size();  // a kept separator not yet followed by an item
  bool item_before = false;                        // a kept item precedes the current position
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.dropped) {
      out.push_back(i);
    } else if (e.separator) {
      if (!item_before || pending_separator != entries.size()) {
        out.push_back(i);  // at the start, or right after another separator
      } else {
        pending_separator = i;
      }
    } else {
      item_before = true;
      pending_separator = entries.size();
    }
  }
  if (pending_separator != entries.size()) out.push_back(pending_separator);  // at the end
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lumeto::shell
