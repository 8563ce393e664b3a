/*
 * Checks that PluginRegistry keeps plugins in the order they were added, refuses a second plugin
 * under a name already taken, and finds plugins by name. Each test plugin carries only a name, so
 * the registry's behaviour is seen without any command handling.
 */
#include "bridge/plugin_registry.hpp"

#include <gtest/gtest.h>

#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

// A plugin that only claims its namespace.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  // A view, not an owned copy: the text passed in must outlive the plugin, which the string
  // literals used below do.
  std::string_view name_;
};

TEST(PluginRegistry, KeepsOrderAndRefusesDuplicateNames) {
  PluginRegistry registry;
  for (std::string_view name :
       {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    ASSERT_TRUE(registry.add(std::make_unique<NamedPlugin>(name)).ok());
  }
  ASSERT_TRUE(registry.add(std::make_unique<NamedPlugin>(settings::kChannelPluginName)).ok());
  // The refused duplicate leaves the list untouched: the ordered names still hold "window" once,
  // in third place.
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
}  // namespace lumeto::bridge
