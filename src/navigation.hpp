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
  bool decide(const NavigationRequest& request);

 private:
  desktop::HandOffQueue& hand_off_;
  std::optional<bridge::DocumentNumber> document_with_hand_off_;
  std::deque<shell::UserInput::Clock::time_point> without_input_;  // within the last minute
};

}  // namespace lumeto::app
