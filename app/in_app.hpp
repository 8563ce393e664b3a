// Which parsed addresses may be shown inside the main window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace lumeto::app {

// True for "about", "data", "blob" and "javascript" addresses, and for "https" addresses whose
// host is one of the in-app domains or a sub-domain of one. Pure; never fails.
bool stays_in_app(const url::Url& address);

// The same test over an explicit domain list (lower-case ASCII, no leading or trailing dot).
bool stays_in_app(const url::Url& address, std::span<const std::string_view> domains);

// A page of the service that the desktop may ask the app to show (from the command line, a mail
// program, a file manager): an "https" address that stays in the app. The other addresses that
// stay in the app ("about", "data", "blob", "javascript") are never taken from outside.
bool may_open_from_desktop(const url::Url& address);
bool may_open_from_desktop(std::string_view address);

// The command line's arguments (without the program name): no address for none, the address for
// one that may be opened from the desktop (as the URL parser writes it); an error line naming the
// argument for anything else (an option, another address, more than one argument).
Result<std::optional<std::string>> address_from_command_line(std::span<const std::string> args);

}  // namespace lumeto::app
