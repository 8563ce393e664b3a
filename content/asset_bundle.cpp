/*
 * Serves files from the asset table built in at compile time. lookup hashes a key with the table's
 * seed, reads the entry index stored in that slot, and then compares the stored key. The perfect
 * hash only separates the keys it was built from, so an unknown key can land on a filled slot, and
 * the key compare is what turns it away. find_asset then inflates the entry's Brotli data with
 * decode_brotli_stream, which feeds input and collects output in 4096-byte steps.
 */
#include "content/asset_bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "content/asset_hash.hpp"

namespace lumeto::content {

namespace generated {
extern const AssetTable kBuiltinAssetTable;  // written by the packer at build time
}

namespace {

constexpr std::size_t kStep = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

const AssetEntry* AssetBundle::lookup(std::string_view key) const {
  if (table_->slots.empty()) return nullptr;
  const std::int32_t index =
      table_->slots[asset_key_hash(table_->seed, key) % table_->slots.size()];
  // A slot may hold kEmptySlot (-1) or an index past the entries. The equality test comes before
  // the cast, so -1 is never read as a huge size_t.
  if (index == kEmptySlot || static_cast<std::size_t>(index) >= table_->entries.size()) {
    return nullptr;
  }
  const AssetEntry& entry = table_->entries[static_cast<std::size_t>(index)];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetBundle::find_asset(std::string_view key) const {
  const AssetEntry* entry = lookup(key);
  if (entry == nullptr) return std::nullopt;
  return decode_brotli_stream(entry->data);
}

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(
    std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kStep> piece;
  std::size_t fed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    // A new input chunk is handed over only after the decoder has used up the previous one.
    // Otherwise unread bytes would be skipped.
    if (avail_in == 0 && fed < stream.size()) {
      next_in = stream.data() + fed;
      avail_in = std::min(kStep, stream.size() - fed);
      fed += avail_in;
    }
    std::uint8_t* next_out = piece.data();
    std::size_t avail_out = piece.size();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is kept before the result is checked, because both SUCCESS and NEEDS_MORE_OUTPUT may
    // have filled part of `piece`.
    out.insert(out.end(), piece.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more input but the whole stream has been fed, so the data is
        // truncated.
        if (avail_in == 0 && fed == stream.size()) return std::nullopt;  // cut short
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

AssetBundle builtin_assets() {
  return AssetBundle(generated::kBuiltinAssetTable);
}

}  // namespace lumeto::content
