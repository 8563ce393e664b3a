// An AssetBundle over entries of a test's own choosing, compressed the way the packer does it.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/asset_bundle.hpp"
#include "content/asset_hash.hpp"

namespace lumeto::content::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, input.size(), input.data(), &size, out.data());
  out.resize(size);
  return out;
}

class TestBundle {
 public:
  // Each entry: key and the exact stored stream (use brotli_compress for a valid one).
  explicit TestBundle(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries)
      : storage_(std::move(entries)) {
    std::vector<std::string_view> keys;
    for (const auto& [key, stream] : storage_) {
      entries_.push_back(AssetEntry{key, stream});
      keys.push_back(key);
    }
    hash_ = *build_perfect_hash(keys);
    table_ = AssetTable{entries_, hash_.slots, hash_.seed};
  }
  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  AssetBundle bundle() const { return AssetBundle(table_); }

 private:
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> storage_;
  std::vector<AssetEntry> entries_;
  PerfectHash hash_;
  AssetTable table_;
};

}  // namespace lumeto::content::testing
