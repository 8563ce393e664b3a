#include "platform/desktop/reveal.hpp"

#include "platform/file_path.hpp"

namespace lumeto::desktop {
namespace {

// Bytes a path segment keeps as they are; "/" separates segments. "%" is escaped so that a file
// name holding it does not read as an escape, "\" because file URLs treat it as a separator.
bool plain_path_byte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '#':
    case '%':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '\\':
      return false;
    default:
      return true;
  }
}

}  // namespace

Result<std::vector<std::string>> canonical_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    auto canonical = canonical_path(p);
    if (!canonical) return error(canonical.error());
    out.push_back(std::move(*canonical));
  }
  return out;
}

Result<std::string> file_url_from_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return error("Failed to convert path to file:// url");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '/' || plain_path_byte(c)) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace lumeto::desktop
