// Identifies a file's format from its leading bytes (its signature, or "magic number").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lumeto::sniff {

enum class Category {
  kApplication,
  kBook,
  kImage,
  kVideo,
  kAudio,
  kFont,
  kDocument,
  kArchive,
  kText
};

struct Signature {
  std::string_view mime_type;
  std::string_view extension;
  Category category;
  bool (*matches)(std::span<const std::uint8_t> bytes);
};

// Every known format, in the order the tests are tried: executables, e-books, images, video,
// audio, fonts, office documents, archives, then HTML, XML and shell scripts.
std::span<const Signature> signatures();

// The first signature in signatures() that `bytes` matches, or none.
const Signature* identify(std::span<const std::uint8_t> bytes);

// The MIME type of identify(bytes), or none.
std::optional<std::string_view> identify_mime_type(std::span<const std::uint8_t> bytes);

// The HTML test alone: after leading tab, LF, FF, CR and space bytes, one of the HTML opening
// tags (compared ignoring ASCII case), immediately followed by ">" or a space.
bool looks_like_html(std::span<const std::uint8_t> bytes);

}  // namespace lumeto::sniff
