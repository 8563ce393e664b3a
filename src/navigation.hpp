// The program's navigation filter.
#pragma once

#include "platform/url.hpp"
#include "src/launcher.hpp"

namespace lumeto::nav {

// True when `address` stays in the window. Otherwise its serialised form is queued for the
// desktop's default handler (the answer does not wait for the launcher) and the answer is false.
bool decide_navigation(const url::Url& address, HandOffQueue& hand_off);

}  // namespace lumeto::nav
