/*
 * Decides which parsed addresses may stay in the window and which may be taken from outside.
 * stays_in_app checks the scheme, then matches the host against a domain list, either exactly or
 * as a dot-separated suffix. The one-argument form uses the build's list, and
 * may_open_from_desktop narrows it to https. address_from_command_line parses a single argument
 * and returns its href or an error.
 */
#include "app/in_app.hpp"

#include <string>

#include "settings/build_config.hpp"

namespace lumeto::app {

bool stays_in_app(const url::Url& address, std::span<const std::string_view> domains) {
  const std::string& scheme = address.scheme();
  if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript") {
    return true;
  }
  if (scheme != "https") return false;

  // The parser already lower-cases domains; this keeps the comparison byte-exact regardless.
  std::string host = address.host_record().value_or("");
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view h = host;
  for (std::string_view d : domains) {
    if (h == d) return true;
    // A sub-domain must have a dot right before the suffix: with "example.com", "app.example.com"
    // passes but "badexample.com" does not.
    if (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.') return true;
  }
  return false;
}

bool stays_in_app(const url::Url& address) {
  return stays_in_app(address, build::kInAppDomains);
}

bool may_open_from_desktop(const url::Url& address) {
  return address.scheme() == "https" && stays_in_app(address);
}

bool may_open_from_desktop(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && may_open_from_desktop(*parsed);
}

namespace {

// The argument as one line: control characters would break the diagnostic's line.
std::string one_line(std::string_view text) {
  std::string out(text.substr(0, 200));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

Result<std::optional<std::string>> address_from_command_line(std::span<const std::string> args) {
  if (args.empty()) return std::optional<std::string>();
  // Two or more arguments fail before any of them is parsed.
  if (args.size() > 1) return error("lumeto-desktop takes at most one address");
  auto parsed = url::parse(args[0]);
  if (!parsed || !may_open_from_desktop(*parsed)) {
    return error("not an address the app shows: " + one_line(args[0]));
  }
  return std::optional<std::string>(parsed->href());
}

}  // namespace lumeto::app
