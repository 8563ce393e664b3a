#include "platform/utf8.hpp"

#include <cstdint>

namespace lumeto {

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  while (i < bytes.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (excludes overlongs,
    // surrogates and values above U+10FFFF).
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Accept continuation bytes one by one; a failure replaces the maximal valid prefix with one
    // U+FFFD and resumes at the offending byte.
    std::size_t taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      const std::uint8_t c = byte(i + taken);
      const std::uint8_t lo = taken == 1 ? low : 0x80;
      const std::uint8_t hi = taken == 1 ? high : 0xBF;
      if (c < lo || c > hi) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

}  // namespace lumeto
