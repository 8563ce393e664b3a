// What the process keeps of its environment for later queries, and the AppImage sanity check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeto::shell {

struct ProcessEnv {
  std::vector<std::string> args;
  std::optional<std::string> appimage;  // APPIMAGE
  std::optional<std::string> appdir;    // APPDIR
};

inline constexpr std::string_view kAppImageWarning =
    "`APPDIR` or `APPIMAGE` environment variable found but this application was not detected as "
    "an AppImage; this might be a security issue.";

// True when APPIMAGE or APPDIR is set but the executable does not run from an AppImage mount
// (a "/.mount_" folder directly under the temporary directory).
bool appimage_variables_suspicious(const ProcessEnv& env, std::string_view executable_path,
                                   std::string_view temp_dir);

}  // namespace lumeto::shell
