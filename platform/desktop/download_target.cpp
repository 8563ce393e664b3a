/*
 * Turns a page's suggested file name into one that is safe and short enough. It then claims the
 * first free numbered variant in the download folder by creating that file exclusively, so later
 * writes never land on an existing file. Truncation and numbering both use extension_start, so
 * both keep compound extensions such as ".tar.gz" whole. After a failed download, diagnose_folder
 * and free_bytes tell whether the folder itself was the cause.
 */
#include "platform/desktop/download_target.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumeto::desktop {
namespace {

// A name's bytes at most (NAME_MAX), less what the numbered and partial forms add.
constexpr std::size_t kMaxNameBytes = 255 - kPartialSuffix.size() - sizeof(" (999)") + 1;
// A tail after the last dot that is longer than this, or that contains a space, is not treated as
// an extension.
constexpr std::size_t kMaxExtensionBytes = 16;

// Marks that would turn a name around on screen ("fdp.exe" shown as "exe.pdf").
bool is_direction_mark(gunichar c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string trim_spaces(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Strips only ASCII spaces at both ends; an all-space string becomes empty.
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Where the extension starts ("datos.tar.gz" at ".tar"), or npos.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name whose only dot is at the start, such as ".bashrc", has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  const std::string_view ext = name.substr(dot);
  if (ext.size() > kMaxExtensionBytes || ext.find(' ') != std::string_view::npos) {
    return std::string_view::npos;
  }
  const std::string_view stem = name.substr(0, dot);
  // For "datos.tar.gz" the last dot is at 9 and the stem "datos.tar" ends in ".tar", so 5 is
  // returned; the stem must be longer than the four bytes of ".tar" itself.
  if (stem.size() > 4 &&
      g_ascii_strcasecmp(std::string(stem.substr(stem.size() - 4)).c_str(), ".tar") == 0) {
    return dot - 4;
  }
  return dot;
}

// The longest prefix of `s` of at most `bytes` bytes that ends on a character boundary.
std::string utf8_prefix(const std::string& s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

TargetError error_of(int code) {
  using Kind = TargetError::Kind;
  Kind kind = Kind::kOther;
  // Permission and read-only errors map to kNotWritable, space and quota errors to kNoSpace, and
  // anything else to kOther; the cause is strerror's text.
  if (code == EACCES || code == EPERM || code == EROFS) kind = Kind::kNotWritable;
  if (code == ENOSPC || code == EDQUOT) kind = Kind::kNoSpace;
  return TargetError{kind, std::strerror(code)};
}

bool exists_unfollowed(const std::string& path) {
  struct stat st;
  // Any lstat failure other than ENOENT, such as EACCES, counts as existing, so a name that cannot
  // be checked is never claimed.
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  g_autofree char* valid =
      g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
  std::string out;
  // The loop ends at the first NUL byte of the repaired text.
  for (const char* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
        is_direction_mark(c)) {
      out += '_';
    } else {
      out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
  }
  out = trim_spaces(std::move(out));
  // After the space trim, leading dots and spaces go as well, so ". .hidden" becomes "hidden";
  // trailing dots stay.
  const auto visible = out.find_first_not_of(". ");
  out = visible == std::string::npos ? std::string() : out.substr(visible);
  if (out.empty()) return std::string(kFallbackDownloadName);
  if (out.size() > kMaxNameBytes) {
    const auto ext_at = extension_start(out);
    const std::string ext = ext_at == std::string::npos ? std::string() : out.substr(ext_at);
    const std::string stem = ext_at == std::string::npos ? out : out.substr(0, ext_at);
    // Only the stem is cut, so the extension survives; the second trim removes any space left at
    // the cut.
    out = trim_spaces(utf8_prefix(stem, kMaxNameBytes - ext.size())) + ext;
  }
  return out;
}

std::string numbered_name(std::string_view name, int number) {
  if (number == 0) return std::string(name);
  const auto ext_at = extension_start(name);
  const std::string_view stem = name.substr(0, ext_at);
  std::string out(stem);
  out.append(" (").append(std::to_string(number)).append(")");
  if (ext_at != std::string_view::npos) out.append(name.substr(ext_at));
  return out;
}

Result<std::string, TargetError> claim_download_target(const std::string& folder,
                                                       std::string_view name) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return Err{error_of(errno)};
  // Tries the bare name and then " (1)" through " (999)", 1000 names in all; a name whose partial
  // file exists is skipped even when the name itself is free.
  for (int n = 0; n <= kMaxNameNumber; ++n) {
    const std::string path = folder + "/" + numbered_name(name, n);
    if (exists_unfollowed(path + std::string(kPartialSuffix))) continue;
    // Exclusive: two downloads, or the user's own file, never share a name. O_EXCL also refuses
    // a link at the name, dangling or not.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Only EEXIST moves on to the next number; any other open error ends the claim.
    if (errno != EEXIST) return Err{error_of(errno)};
  }
  return Err{TargetError{TargetError::Kind::kNoFreeName, "no free name"}};
}

void remove_partial_download(const std::string& path) {
  unlink(path.c_str());
  unlink((path + std::string(kPartialSuffix)).c_str());
}

std::optional<std::uint64_t> free_bytes(const std::string& folder) {
  struct statvfs st;
  if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<TargetError::Kind> diagnose_folder(const std::string& folder, std::uint64_t written) {
  if (access(folder.c_str(), W_OK | X_OK) != 0) return TargetError::Kind::kNotWritable;
  // Room for the engine's last buffered writes.
  constexpr std::uint64_t kSlack = 256 * 1024;
  // With 10 MiB written, free space at or below 10 MiB plus 256 KiB reads as out of space; when
  // free space cannot be read, no space verdict is given.
  if (auto bytes = free_bytes(folder); bytes && *bytes <= written + kSlack) {
    return TargetError::Kind::kNoSpace;
  }
  return std::nullopt;
}

}  // namespace lumeto::desktop
