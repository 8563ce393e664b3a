// UTF-8 repair shared by everything that turns outside bytes into text.
#pragma once

#include <string>
#include <string_view>

namespace lumeto {

// Valid UTF-8 stays as it is; every ill-formed sequence (maximal subpart) becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace lumeto
