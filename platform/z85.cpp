/*
 * Encodes and decodes Z85: each 4-byte group, read big-endian, becomes five base-85 digits from
 * kAlphabet, most significant first, and decode reverses this through kDecoder, a compile-time
 * table mapping each byte to its alphabet index or -1. Both reject input whose length is not a
 * whole number of groups, so an empty input gives an empty result.
 */
#include "platform/z85.hpp"

#include <array>

namespace lumeto::z85 {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::array<std::int8_t, 256> make_decoder() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}
constexpr auto kDecoder = make_decoder();

}  // namespace

Result<std::string> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return error("z85: input length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char block[5];
    // Digits are filled from the right: bytes 00 00 00 01 give v = 1 and the block "00001".
    for (int k = 4; k >= 0; --k) {
      block[k] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 5 != 0) return error("z85: input length must be a multiple of 5");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, above 2^32 - 1, so v needs 64 bits, and
    // out-of-range blocks such as "#####" are caught below.
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      std::int8_t d = kDecoder[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return error("z85: invalid character");
      v = v * 85 + static_cast<std::uint64_t>(d);
    }
    if (v > 0xFFFFFFFFu) return error("z85: block out of range");
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace lumeto::z85
