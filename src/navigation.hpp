// The program's navigation filter.
#pragma once

#include "platform/url.hpp"
#include "platform/desktop/launcher.hpp"

namespace lumeto::app {

// True when `address` stays in the window. Otherwise its serialised form is queued for the
// desktop's default handler (the answer does not wait for the launcher) and the answer is false.
bool decide_navigation(const url::Url& address, desktop::HandOffQueue& hand_off);

}  // namespace lumeto::app
