#include "app/navigation.hpp"

#include "app/in_app.hpp"
#include "platform/log.hpp"

namespace lumeto::app {

bool may_hand_off(std::string_view scheme, bool user_input, bool document_used_its_hand_off) {
  // A one-letter scheme is a Windows drive letter ("c:/Windows/..."): a path, never an address.
  if (scheme.size() < 2 || scheme == "file") return false;
  if (user_input) return true;
  if (document_used_its_hand_off) return false;
  // Without the user, a page (or anything it embeds) may send out one plain web, mail or
  // phone address per document: a redirect or a single script hop, not a loop or a row of frames.
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

namespace {

// The engine flags script the host runs in the page as a gesture; only fresh, unspent input
// that GDK delivered to the view stands for the user.
bool has_user_input(const NavigationRequest& request) {
  return request.engine_gesture && request.input.available(request.now);
}

}  // namespace

bool NavigationPolicy::decide_new_window(const NavigationRequest& request, bool room_for_a_child) {
  if (!has_user_input(request)) {
    log::debug("new window without the user's input refused");
    return false;
  }
  if (stays_in_app(request.address)) {
    if (!room_for_a_child) {
      log::debug("new window refused; the child windows are at their bound");
      return false;
    }
    request.input.spend();
    return true;
  }
  if (!may_hand_off(request.address.scheme(), true, false)) return false;
  if (hand_off_.enqueue(request.address.href())) {
    request.input.spend();
    document_with_hand_off_ = request.document;
  }
  return false;
}

bool NavigationPolicy::decide(const NavigationRequest& request) {
  if (stays_in_app(request.address)) return true;
  const bool user_input = has_user_input(request);
  if (!user_input && !request.main_frame && is_web_scheme(request.address.scheme())) {
    return true;
  }
  const bool used = document_with_hand_off_ == request.document;
  if (!may_hand_off(request.address.scheme(), user_input, used)) {
    log::debug("navigation refused; not handed off");
    return false;
  }
  if (!user_input) {
    while (!without_input_.empty() &&
           request.now - without_input_.front() >= std::chrono::minutes(1)) {
      without_input_.pop_front();
    }
    if (without_input_.size() >= kWithoutInputPerMinute) {
      log::debug("navigation refused; the window's hand-offs without input are used up");
      return false;
    }
  }
  // The hand-off's result is not used here; a serial worker keeps the launch order and keeps the
  // window painting while a launcher is watched. A target the queue drops costs nothing.
  if (!hand_off_.enqueue(request.address.href())) return false;
  if (user_input) {
    request.input.spend();
  } else {
    without_input_.push_back(request.now);
  }
  // Whatever went out, the page gets nothing more on its own from this document.
  document_with_hand_off_ = request.document;
  return false;
}

}  // namespace lumeto::app
