// The file-system half of showing items in the file manager.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::desktop {

// Every path made canonical, in order; the first failure is the operating system's error text
// (e.g. "No such file or directory").
Result<std::vector<std::string>> canonical_paths(const std::vector<std::string>& paths);

// "file://" + the absolute path, each byte outside the plain path characters percent-encoded.
// An error ("Failed to convert path to file:// url") for a path that is not absolute.
Result<std::string> file_url_from_path(std::string_view path);

}  // namespace lumeto::desktop
