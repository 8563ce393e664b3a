// Real input the toolkit delivered to a view (a button press, key press or touch), kept as credit
// for one hand-off. The engine's own gesture flag is not enough: script the host evaluates in a
// page runs as a gesture too, and a page can chain its own clicks onto the user's.
#pragma once

#include <chrono>

namespace lumeto::shell {

class UserInput {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the input a navigation may still be its effect.
  static constexpr std::chrono::milliseconds kFreshFor{1000};

  // A press (button, key, touch begin) grants one credit, replacing an unspent one.
  void pressed(Clock::time_point now) {
    credit_ = true;
    at_ = now;
  }
  // The release of the same press keeps an unspent credit fresh (a click acts on release) but
  // never grants a new one.
  void released(Clock::time_point now) {
    if (credit_) at_ = now;
  }
  // Whether an unspent, fresh credit is there.
  bool available(Clock::time_point now) const {
    return credit_ && now >= at_ && now - at_ <= kFreshFor;
  }
  void spend() { credit_ = false; }

 private:
  bool credit_ = false;
  Clock::time_point at_{};
};

// Whether a click on a link asks for a new tab or window, as browsers read it: the middle
// button, or the primary one (or Enter on a focused link: no button, 0) with Ctrl or Shift held.
// (`button` counts from 1, the primary.)
constexpr bool asks_for_new_window(unsigned button, bool ctrl, bool shift) {
  return button == 2 || (button <= 1 && (ctrl || shift));
}

}  // namespace lumeto::shell
