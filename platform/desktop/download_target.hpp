// Where a download is saved: a safe file name from the one a page suggests, and the first free
// name in the download folder, claimed so that no existing file is ever replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace lumeto::desktop {

// The name used when a page suggests nothing usable.
inline constexpr std::string_view kFallbackDownloadName = "descarga";
// What the engine appends to the file it writes into until the download is complete.
inline constexpr std::string_view kPartialSuffix = ".wkdownload";
// Names tried after the suggested one: "name (1).ext" up to this number.
inline constexpr int kMaxNameNumber = 999;

// A file name that stays in its folder and shows as sent: path separators and control characters
// become "_", leading dots and surrounding spaces go (no hidden files), invalid UTF-8 is repaired
// and non-ASCII text is kept. Short enough that the numbered and partial forms still fit a name.
std::string safe_file_name(std::string_view suggested);

// "Factura.pdf", 2 -> "Factura (2).pdf"; "datos.tar.gz", 1 -> "datos (1).tar.gz". 0 gives the name.
std::string numbered_name(std::string_view name, int number);

// Why a download target could not be claimed.
struct TargetError {
  enum class Kind { kNotWritable, kNoSpace, kNoFreeName, kOther } kind;
  std::string cause;  // the system's text
};

// Makes `folder` (and its parents) when missing, then creates the first free name of `name` in it
// exclusively and empty, readable and writable but never executable. A name counts as taken when
// the file or its partial form exists, links included (never followed). Blocking: call it from a
// worker thread.
Result<std::string, TargetError> claim_download_target(const std::string& folder,
                                                       std::string_view name);

// Removes a claimed target and the engine's partial file beside it; missing files are fine.
void remove_partial_download(const std::string& path);

// What a failed download that had written `written` bytes says of its folder: not writable, or
// out of space (what is free now, its partial file perhaps already gone, is about what it wrote:
// the folder could not take more). None when neither explains it (the network's failure, say).
std::optional<TargetError::Kind> diagnose_folder(const std::string& folder, std::uint64_t written);

// Free bytes for an unprivileged writer in `folder`, when it can be read.
std::optional<std::uint64_t> free_bytes(const std::string& folder);

}  // namespace lumeto::desktop
