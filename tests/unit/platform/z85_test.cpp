/*
 * Checks the Z85 codec, which turns each four bytes into five characters. The tests cover a fixed
 * eight-byte vector both ways, 200 seeded random round trips, and the rejection of inputs whose
 * length or characters do not fit the scheme.
 */
#include "platform/z85.hpp"

#include <gtest/gtest.h>

#include <random>

namespace lumeto::z85 {
namespace {

TEST(Z85, EncodesTheRfcTestVector) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto text = encode(bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "HelloWorld");
  auto back = decode("HelloWorld");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, bytes);
}

TEST(Z85, RoundTripsRandomBlocks) {
  // A fixed seed makes any failing round repeat exactly.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Lengths from 0 to 60 bytes in steps of four, so the empty input is covered too.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rng() % 16) * 4);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    auto text = encode(bytes);
    ASSERT_TRUE(text.ok());
    // For example, 12 bytes give 3 blocks and 15 characters.
    EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
    auto back = decode(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Z85, RejectsBadLengthsAndCharacters) {
  // Three bytes is not a whole block, and likewise four characters at the next line.
  EXPECT_FALSE(encode(std::vector<std::uint8_t>{1, 2, 3}).ok());
  EXPECT_FALSE(decode("Hell").ok());
  EXPECT_FALSE(decode("Hell\"").ok());
  EXPECT_FALSE(decode("#####").ok());  // above 2^32 - 1
  EXPECT_TRUE(decode("%nSc0").ok());   // exactly 2^32 - 1
}

}  // namespace
}  // namespace lumeto::z85
