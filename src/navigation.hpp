// The program's navigation filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/url.hpp"
#include "platform/desktop/launcher.hpp"

namespace lumeto::app {

// One navigation decision as the engine describes it.
struct NavigationRequest {
  const url::Url& address;
  bool user_gesture;      // the engine saw a user's click or key behind it
  std::uint64_t document; // the main frame's document that raised it (changes on every commit)
};

// Whether a refused address may go to the desktop. With a user gesture, anything but a local
// file or a one-letter (drive-letter) scheme; without one, only http, https, mailto and tel, and
// only when the document has not handed anything off yet.
bool may_hand_off(std::string_view scheme, bool user_gesture, bool document_used_its_hand_off);

// Per-view state of the filter: which document last handed off without a gesture.
class NavigationPolicy {
 public:
  explicit NavigationPolicy(desktop::HandOffQueue& hand_off) : hand_off_(hand_off) {}

  // True when the address stays in the window. Otherwise the answer is false and, when
  // may_hand_off allows it, the serialised address is queued for the desktop's default handler
  // (the answer does not wait for the launcher).
  bool decide(const NavigationRequest& request);

 private:
  desktop::HandOffQueue& hand_off_;
  std::optional<std::uint64_t> document_with_hand_off_;
};

}  // namespace lumeto::app
