// The perfect hash of the asset table: the build-time packer searches for a seed under which
// every key lands in a slot of its own; lookups hash once and compare one key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumeto::content {

inline constexpr std::uint32_t asset_key_hash(std::uint32_t seed, std::string_view key) {
  // FNV-1a over the key, started from the seed, then a final avalanche (MurmurHash3's fmix32)
  // so that nearby seeds give unrelated slot assignments.
  std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

inline constexpr std::int32_t kEmptySlot = -1;

struct PerfectHash {
  std::uint32_t seed = 0;
  std::vector<std::int32_t> slots;  // entry index per slot, or kEmptySlot
};

// Finds a seed and slot table for `keys` (entry i has key keys[i]); none when keys repeat.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace lumeto::content
