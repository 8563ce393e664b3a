// The program's navigation filter.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "bridge/document.hpp"
#include "platform/desktop/launcher.hpp"
#include "platform/url.hpp"
#include "shell/user_input.hpp"

namespace lumeto::app {

// One navigation decision as the engine describes it, with the real input behind the view.
struct NavigationRequest {
  const url::Url& address;
  bool engine_gesture;              // the engine's flag: also set for script the host evaluates
  bridge::DocumentNumber document;  // the main frame's document that raised it
  shell::UserInput& input;          // what GDK delivered to the view lately
  shell::UserInput::Clock::time_point now;
  // The engine said the navigation is the top document's (known only once its response is in;
  // a navigation the engine asks about may be a sub-frame's).
  bool main_frame = false;
};

// Whether a refused address may go to the desktop. With the user's input behind it, anything but
// a local file or a one-letter (drive-letter) scheme; without, only http, https, mailto and tel,
// and only when the document has not handed anything off yet.
bool may_hand_off(std::string_view scheme, bool user_input, bool document_used_its_hand_off);

// Per-view state of the filter.
class NavigationPolicy {
 public:
  // Hand-offs without the user's input that one window may make in a rolling minute, however
  // many documents it goes through (a page that reloads itself, two pages linking to each other).
  static constexpr std::size_t kWithoutInputPerMinute = 3;

  explicit NavigationPolicy(desktop::HandOffQueue& hand_off) : hand_off_(hand_off) {}

  // True when the address stays in the window. Otherwise the answer is false and, when the rules
  // above and the budget allow it, the serialised address is queued for the desktop's default
  // handler (the answer does not wait for the launcher). A hand-off backed by input spends that
  // input: one press, one hand-off.
  // One exception: a web address outside the set without the user's input, in a frame the engine
  // has not named, is let through. It may be a sub-frame's (an embedded map, video, chat or
  // captcha), which loads in place and is never handed off; the top document's own comes back
  // with its response, as the main frame's, and meets the rules above then.
  bool decide(const NavigationRequest& request);

  // A new window asked for the address (window.open, a target="_blank" link, a Ctrl, Shift or
  // middle click). Only with the user's input: true for an in-app address while there is room
  // for another child window (the input is spent); an outside one is handed off as a click
  // would be, and the answer is false. Without input: false, and nothing is handed off.
  bool decide_new_window(const NavigationRequest& request, bool room_for_a_child);

 private:
  desktop::HandOffQueue& hand_off_;
  std::optional<bridge::DocumentNumber> document_with_hand_off_;
  std::deque<shell::UserInput::Clock::time_point> without_input_;  // within the last minute
};

// A web address: the only kind a sub-frame may load from outside the set.
bool is_web_scheme(std::string_view scheme);

}  // namespace lumeto::app
