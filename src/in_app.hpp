// Which parsed addresses may be shown inside the main window.
#pragma once

#include <span>
#include <string_view>

#include "platform/url.hpp"

namespace lumeto::app {

// True for "about", "data", "blob" and "javascript" addresses, and for "https" addresses whose
// host is one of the in-app domains or a sub-domain of one. Pure; never fails.
bool stays_in_app(const url::Url& address);

// The same test over an explicit domain list (lower-case ASCII, no leading or trailing dot).
bool stays_in_app(const url::Url& address, std::span<const std::string_view> domains);

}  // namespace lumeto::app
