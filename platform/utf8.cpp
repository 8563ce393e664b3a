/*
 * Converts between code points and UTF-8. decode_utf8 reads each lead byte to learn the sequence
 * length and the allowed range of the second byte, then gathers six bits per continuation byte,
 * emitting one U+FFFD for each rejected lead byte or broken subpart; to_valid_utf8 re-encodes that
 * result with append_utf8, so well-formed input comes back byte for byte.
 */
#include "platform/utf8.hpp"

namespace lumeto {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  // Each byte yields at most one code point, so the input size bounds the output.
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (excludes overlongs,
    // surrogates and values above U+10FFFF).
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // A failing continuation byte ends the subpart; decoding resumes at that byte.
    ++i;
    bool bad = false;
    for (int k = 0; k < need; ++k) {
      // Example: E2 82 41 fails at 41, giving one U+FFFD for E2 82, then 'A' from 41, since i was
      // not advanced past it.
      if (i >= n || byte(i) < lo || byte(i) > hi) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (byte(i) & 0x3F);
      lo = 0x80;
      hi = 0xBF;
      ++i;
    }
    out += bad ? U'\uFFFD' : cp;
  }
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char32_t cp : decode_utf8(bytes)) append_utf8(out, cp);
  return out;
}

}  // namespace lumeto
