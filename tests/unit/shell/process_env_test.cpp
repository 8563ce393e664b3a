#include "shell/process_env.hpp"

#include <gtest/gtest.h>

#include "shell/plugin_registry.hpp"
#include "shell/builtin_plugins.hpp"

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

TEST(PluginRegistry, KeepsOrderAndRefusesDuplicateNames) {
  PluginRegistry registry;
  for (std::string_view name :
       {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    ASSERT_TRUE(registry.add(std::make_unique<NamedPlugin>(name)).ok());
  }
  ASSERT_TRUE(registry.add(std::make_unique<NamedPlugin>(kChannelPluginName)).ok());
  auto again = registry.add(std::make_unique<NamedPlugin>("window"));
  ASSERT_FALSE(again.ok());
  std::vector<std::string_view> names;
  for (Plugin* p : registry.ordered()) names.push_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"path", "event", "window", "webview", "app",
                                                  "resources", "image", "menu", "__channel__"}));
  EXPECT_EQ(registry.find("menu")->name(), "menu");
  EXPECT_EQ(registry.find("tray"), nullptr);
}

}  // namespace
}  // namespace lumeto::shell
