/*
 * Searches for a seed that sends every key to a slot of its own. It tries 20000 seeds at each
 * table size before making the table larger. Repeated keys give none at once, because no seed can
 * separate equal keys.
 */
#include "content/asset_hash.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace lumeto::content {

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  std::unordered_set<std::string_view> distinct(keys.begin(), keys.end());
  if (distinct.size() != keys.size()) return std::nullopt;

  // Start with one slot per key and widen the table when no seed turns up quickly.
  constexpr std::uint32_t kSeedsPerSize = 20000;
  // The size grows by a quarter plus one. With four keys that gives 4, 6, 8, 11 and so on.
  for (std::size_t size = std::max<std::size_t>(keys.size(), 1);; size += size / 4 + 1) {
    std::vector<std::int32_t> slots(size, kEmptySlot);
    for (std::uint32_t seed = 0; seed < kSeedsPerSize; ++seed) {
      std::fill(slots.begin(), slots.end(), kEmptySlot);
      bool clash = false;
      for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
        std::int32_t& slot = slots[asset_key_hash(seed, keys[i]) % size];
        clash = slot != kEmptySlot;
        // On a clash the slot is still overwritten. This is harmless, because the next seed clears
        // every slot first.
        slot = static_cast<std::int32_t>(i);
      }
      if (!clash) return PerfectHash{seed, std::move(slots)};
    }
  }
}

}  // namespace lumeto::content
