// UTF-8 encoding, decoding and repair, shared by the URL parser and everything that turns outside
// bytes into text.
#pragma once

#include <string>
#include <string_view>

namespace lumeto {

// Appends the UTF-8 form of code point `cp`.
void append_utf8(std::string& out, char32_t cp);

// Decodes UTF-8 the way a browser does: each maximal ill-formed subpart becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Valid UTF-8 stays as it is; every ill-formed sequence (maximal subpart) becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace lumeto
