/*
 * Tests lookup in Brotli-compressed asset bundles. The built-in bundle is compared byte for byte
 * with the splash folder on disk, then checked for exact key lookup and a fresh buffer on each
 * decode. Bundles built by TestBundle from hand-made streams show that damaged streams yield
 * nothing while large or empty outputs decode. build_perfect_hash is checked with asset_key_hash,
 * the same pair that maps a key to its slot.
 */
#include "content/asset_bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "content/asset_hash.hpp"
#include "test_bundle.hpp"

namespace lumeto::content {
namespace {

using testing::brotli_compress;
using testing::bytes_of;
using testing::TestBundle;

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path kSplash = std::filesystem::path(LUMETO_SOURCE_DIR) / "splash";

TEST(BuiltinAssets, HoldsEveryFileOfTheFrontEndFolderByteForByte) {
  const AssetBundle assets = builtin_assets();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSplash)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The key is "/" plus the path relative to the folder with forward slashes, e.g.
    // splash/img/a.png becomes "/img/a.png".
    std::string key = "/";
    key.append(entry.path().lexically_relative(kSplash).generic_string());
    const auto decoded = find_asset(assets, key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, read_file(entry.path())) << key;
  }
  // With every file found, equal counts mean the bundle holds no extra entry.
  EXPECT_EQ(assets.entries().size(), files);
}

TEST(BuiltinAssets, ServesThePageAndTheLogo) {
  const AssetBundle assets = builtin_assets();
  const auto page = find_asset(assets, "/index.html");
  const auto logo = find_asset(assets, "/logo-white.png");
  ASSERT_TRUE(page && logo);
  // The sizes tie these two entries to the exact files shipped.
  EXPECT_EQ(page->size(), 834u);
  EXPECT_EQ(logo->size(), 2697u);
}

TEST(BuiltinAssets, StoresOneBrotliStreamPerFileWithAWideWindow) {
  for (const AssetEntry& entry : builtin_assets().entries()) {
    ASSERT_FALSE(entry.data.empty());
    // The stream header's window field: first bit 1 and the next three bits 0b101 mean 22 bits.
    EXPECT_EQ(entry.data[0] & 0x0F, 0x0B) << entry.key;
  }
}

TEST(BuiltinAssets, LooksKeysUpExactlyAndNothingElse) {
  const AssetBundle assets = builtin_assets();
  // Lookup is exact and case-sensitive: no slash is added or trimmed, doubled slashes are not
  // collapsed and a prefix never matches.
  for (std::string_view key :
       {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "/index.htm", "/", "",
        "//index.html", "/index.html ", "/logo-white.pn", "logo-white.png"}) {
    EXPECT_FALSE(find_asset(assets, key).has_value()) << '"' << key << '"';
  }
  // A key with an embedded NUL is compared over its full length, so it does not match
  // "/index.html".
  EXPECT_FALSE(find_asset(assets, std::string_view("/index.html\0", 12)).has_value());
}

TEST(BuiltinAssets, EveryCallDecodesIntoAFreshBuffer) {
  const AssetBundle assets = builtin_assets();
  auto first = find_asset(assets, "/index.html");
  auto second = find_asset(assets, "/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Distinct data pointers show separate buffers, and writing into one leaves later decodes
  // unchanged.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'X';
  EXPECT_EQ((*find_asset(assets, "/index.html"))[0], '<');
}

TEST(AssetBundle, DamagedOrCutStreamsYieldNothing) {
  // Pseudo-random words: compressible, yet large enough that the stream spans several 4 KiB
  // input steps.
  std::string text;
  // A linear congruential generator with a fixed seed, so the text is the same on every run.
  std::uint32_t state = 12345;
  while (text.size() < 60000) {
    state = state * 1103515245u + 12345u;
    text.append("w")
        .append(std::to_string((state >> 8) % 5000))
        .append((state >> 20) % 7 == 0 ? "\n" : " ");
  }
  const auto good = brotli_compress(bytes_of(text));
  ASSERT_GT(good.size(), 4096u * 2) << "the stream should span several 4 KiB input steps";

  // Damaged copies: one byte cut from the end, half kept, two bytes flipped mid-stream, text that
  // is not Brotli, and an empty entry.
  auto truncated = good;
  truncated.resize(good.size() - 1);
  auto halved = good;
  halved.resize(good.size() / 2);
  auto corrupted = good;
  corrupted[corrupted.size() / 2] ^= 0xFF;
  corrupted[corrupted.size() / 2 + 1] ^= 0x55;
  const std::vector<std::uint8_t> garbage = bytes_of("definitely not brotli");

  TestBundle bundle({{"/good.txt", good},
                     {"/truncated.txt", truncated},
                     {"/halved.txt", halved},
                     {"/corrupted.txt", corrupted},
                     {"/garbage.txt", garbage},
                     {"/empty-stream.txt", {}}});
  const AssetBundle assets = bundle.bundle();
  const auto decoded = find_asset(assets, "/good.txt");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
  for (std::string_view key :
       {"/truncated.txt", "/halved.txt", "/corrupted.txt", "/garbage.txt", "/empty-stream.txt"}) {
    EXPECT_FALSE(find_asset(assets, key).has_value()) << key;
  }
}

TEST(AssetBundle, DecodesOutputMuchLargerThanTheStream) {
  // 300000 zero bytes compress to a tiny stream, so decoding must grow the output far past the
  // input size.
  const std::vector<std::uint8_t> zeros(300000, 0);
  TestBundle bundle({{"/zeros.bin", brotli_compress(zeros)}});
  const auto decoded = find_asset(bundle.bundle(), "/zeros.bin");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, zeros);
}

TEST(AssetBundle, EmptyFileRoundTrips) {
  TestBundle bundle({{"/empty", brotli_compress({})}});
  const auto decoded = find_asset(bundle.bundle(), "/empty");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->empty());
}

TEST(PerfectHash, GivesEveryKeyASlotOfItsOwn) {
  std::vector<std::string> owned;
  for (int i = 0; i < 120; ++i) owned.push_back("/assets/file-" + std::to_string(i) + ".js");
  std::vector<std::string_view> keys(owned.begin(), owned.end());
  const auto hash = build_perfect_hash(keys);
  ASSERT_TRUE(hash.has_value());
  // Each key's hash, taken modulo the slot count, must land on the slot holding that key's own
  // index.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(hash->slots[asset_key_hash(hash->seed, keys[i]) % hash->slots.size()],
              static_cast<std::int32_t>(i));
  }
  const std::vector<std::string_view> repeated{"/a", "/b", "/a"};
  // A repeated key can never get a slot of its own, so building fails.
  EXPECT_FALSE(build_perfect_hash(repeated).has_value());
}

}  // namespace
}  // namespace lumeto::content
