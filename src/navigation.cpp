#include "src/navigation.hpp"

#include "src/in_app.hpp"

namespace lumeto::app {

bool decide_navigation(const url::Url& address, desktop::HandOffQueue& hand_off) {
  if (stays_in_app(address)) return true;
  // The hand-off's result is not used here; a serial worker keeps the launch order and keeps the
  // window painting while a launcher is watched.
  hand_off.enqueue(address.href());
  return false;
}

}  // namespace lumeto::app
