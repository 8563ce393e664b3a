#include "src/navigation.hpp"

#include "src/in_app.hpp"

namespace lumeto::app {

bool may_hand_off(std::string_view scheme, bool user_gesture, bool document_used_its_hand_off) {
  // A one-letter scheme is a Windows drive letter ("c:/Windows/..."): a path, never an address.
  if (scheme.size() < 2 || scheme == "file") return false;
  if (user_gesture) return true;
  if (document_used_its_hand_off) return false;
  // Without the user, a page (or anything it embeds) may send out one plain web, mail or
  // phone address per document: a redirect or a single script hop, not a loop or a row of frames.
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool NavigationPolicy::decide(const NavigationRequest& request) {
  if (stays_in_app(request.address)) return true;
  const bool used = document_with_hand_off_ == request.document;
  if (!may_hand_off(request.address.scheme(), request.user_gesture, used)) return false;
  // The hand-off's result is not used here; a serial worker keeps the launch order and keeps the
  // window painting while a launcher is watched.
  if (!request.user_gesture) document_with_hand_off_ = request.document;
  hand_off_.enqueue(request.address.href());
  return false;
}

}  // namespace lumeto::app
