/*
 * Tests appimage_variables_suspicious. Setting either AppImage variable counts as suspicious
 * unless the executable lies under a directory whose name starts with .mount_, directly inside the
 * temporary directory. A trailing slash on the temporary directory is accepted, while near misses
 * such as .mountx or /tmpx are not.
 */
#include "shell/process_env.hpp"

#include <gtest/gtest.h>

namespace lumeto::shell {
namespace {

TEST(ProcessEnv, AppImageVariablesOutsideAMountAreSuspicious) {
  struct {
    std::optional<std::string> appimage, appdir;
    const char* exe;
    const char* tmp;
    bool suspicious;
  } cases[] = {
      {std::nullopt, std::nullopt, "/usr/bin/lumeto-desktop", "/tmp", false},
      {"/home/u/L.AppImage", std::nullopt, "/usr/bin/lumeto-desktop", "/tmp", true},
      {std::nullopt, "/tmp/.mount_abc", "/usr/bin/lumeto-desktop", "/tmp", true},
      {"/home/u/L.AppImage", "/tmp/.mount_abc", "/tmp/.mount_abc/usr/bin/lumeto-desktop", "/tmp",
       false},
      {"/a", "/b", "/var/tmp/.mount_x/usr/bin/l", "/var/tmp/", false},
      {"/a", "/b", "/tmp/.mountx/usr/bin/l", "/tmp", true},
      {"/a", "/b", "/tmpx/.mount_x/usr/bin/l", "/tmp", true},
  };
  for (const auto& c : cases) {
    ProcessEnv env{{}, c.appimage, c.appdir};
    EXPECT_EQ(appimage_variables_suspicious(env, c.exe, c.tmp), c.suspicious) << c.exe;
  }
}

}  // namespace
}  // namespace lumeto::shell
