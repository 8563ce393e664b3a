// Pieces of the URL parser shared between its source files. Not part of the public interface.
#pragma once

#include "platform/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.hpp"

namespace lumeto::url {

struct Url::Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, dotted IPv4, "[v6]", opaque or ""
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque;             // the path when opaque_path
  std::vector<std::string> path;  // the segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

namespace detail {

// Which bytes a percent-encode set escapes, beyond everything outside 0x20..0x7E.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Appends the UTF-8 form of code point `cp`, percent-encoding the bytes that `set` covers.
void append_encoded(std::string& out, char32_t cp, EncodeSet set);

using lumeto::append_utf8;
using lumeto::decode_utf8;

// The host parser. `not_special` selects the opaque-host form. Returns the serialised host.
std::optional<std::string> parse_host(std::string_view input, bool not_special);

// Domain to ASCII with the URL rules (not strict). Empty on failure.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
bool ends_in_a_number(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::optional<std::string> parse_ipv6_serialized(std::string_view input);  // with brackets

}  // namespace detail
}  // namespace lumeto::url
