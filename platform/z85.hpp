// Z85 (ZeroMQ RFC 32): 4 bytes <-> 5 printable characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::z85 {

// The input length must be a multiple of 4.
Result<std::string> encode(std::span<const std::uint8_t> bytes);

// The input length must be a multiple of 5 and use only the Z85 alphabet.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace lumeto::z85
