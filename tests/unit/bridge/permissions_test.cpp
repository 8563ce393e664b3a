/*
 * Pins the compiled permission catalog and the grant table built from it. The tests cover which
 * plugin keys exist, how many permissions each holds and the paired allow/deny permissions per
 * command. They also check the opener's URL scope and that each core default group lists exactly
 * the commands the grant table grants. granted_rows is the shared expectation for both the
 * default-group and grant-table checks. Authority tests confirm the compiled authority has no
 * scopes, while one built from test grants exposes its scope and caches built objects per key.
 */
#include "bridge/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "bridge/permission_authority.hpp"

namespace lumeto::bridge {
namespace {

// Builds "plugin:<plugin>|<command>" keys, the format of GrantTable::allowed; the set also absorbs
// duplicates.
std::set<std::string> keys_for(const std::string& plugin,
                               const std::vector<std::string>& commands) {
  std::set<std::string> out;
  for (const auto& c : commands) out.insert("plugin:" + plugin + "|" + c);
  return out;
}

// The granted commands, plugin by plugin, in default-group order.
const std::vector<std::pair<std::string, std::vector<std::string>>>& granted_rows() {
  // Built once on first call. Within each row, the order is the default group's order, which
  // DefaultGroupsListTheGrantedCommandsInOrder compares exactly.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "activity_name",
                  "scene_identifier",   "internal_toggle_maximize"}},
  };
  return rows;
}

TEST(PermissionCatalog, HasElevenKeysAndTheirPermissionCounts) {
  const PermissionCatalog catalog = compiled_permission_catalog();
  // Each command has one allow and one deny permission, so core:event's 4 commands give 8 and the
  // opener's 3 commands plus allow-default-urls give 7. "core" holds only a default group. The
  // counts add up to 337.
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},          {"core:app", 32},     {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 158}, {"opener", 7},
  };
  ASSERT_EQ(catalog.size(), 11u);
  std::size_t total = 0;
  for (const auto& [key, plugin] : catalog) {
    ASSERT_TRUE(expected.count(key)) << key;
    EXPECT_EQ(plugin.permissions.size(), expected.at(key)) << key;
    // No plugin has named groups; each has only a "default" group with an empty description.
    EXPECT_TRUE(plugin.named_groups.empty()) << key;
    ASSERT_TRUE(plugin.default_group.has_value()) << key;
    EXPECT_EQ(plugin.default_group->identifier, "default");
    EXPECT_TRUE(plugin.default_group->description.empty());
    total += plugin.permissions.size();
  }
  EXPECT_EQ(total, 337u);
}

TEST(PermissionCatalog, EveryCommandHasAnAllowAndDenyPermission) {
  const PermissionCatalog catalog = compiled_permission_catalog();
  for (const auto& [key, plugin] : catalog) {
    // Apart from allow-default-urls, each permission names exactly one command, allowed or denied,
    // and carries no description, platform, version or scope. An allow permission's id derives
    // from its command, and its deny twin must exist.
    for (const auto& [id, p] : plugin.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description || p.platforms || p.version || p.scope_deny) << id;
      if (id == "allow-default-urls") continue;
      EXPECT_FALSE(p.scope_allow) << id;
      ASSERT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u) << id;
      if (!p.allowed_commands.empty()) {
        EXPECT_EQ(id, allow_permission_id(p.allowed_commands[0]));
        EXPECT_TRUE(plugin.permissions.count(deny_permission_id(p.allowed_commands[0]))) << id;
      } else {
        EXPECT_EQ(id, deny_permission_id(p.denied_commands[0]));
      }
    }
  }
  // Shows the derived id: underscores in set_as_windows_menu_for_nsapp become hyphens after
  // "allow-".
  const auto& window = catalog.at("core:menu").permissions;
  EXPECT_TRUE(window.count("allow-set-as-windows-menu-for-nsapp"));
  const auto& app = catalog.at("core:app").permissions;
  EXPECT_EQ(app.at("deny-shell-version").denied_commands,
            std::vector<std::string>{"shell_version"});
}

TEST(PermissionCatalog, OpenerDefaultUrlsCarriesOnlyScope) {
  const PermissionCatalog catalog = compiled_permission_catalog();
  const auto& opener = catalog.at("opener");
  const CommandPermission& urls = opener.permissions.at("allow-default-urls");
  // This permission grants no command, only a scope of four url entries. The opener default group
  // leaves out allow-open-path, so open_path needs an explicit grant.
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.scope_allow.has_value());
  std::vector<ScopeValue> expected;
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    expected.push_back(ScopeValue{{"url", u}});
  }
  EXPECT_EQ(*urls.scope_allow, expected);
  EXPECT_EQ(opener.default_group->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
}

TEST(PermissionCatalog, DefaultGroupsListTheGrantedCommandsInOrder) {
  const PermissionCatalog catalog = compiled_permission_catalog();
  // core's default group lists the other nine core plugins' default groups in this order. Each of
  // those groups is its granted_rows row mapped through allow_permission_id.
  EXPECT_EQ(catalog.at("core").default_group->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const auto& [plugin, commands] : granted_rows()) {
    std::vector<std::string> expected;
    for (const auto& c : commands) expected.push_back(allow_permission_id(c));
    EXPECT_EQ(catalog.at("core:" + plugin).default_group->permissions, expected) << plugin;
  }
}

TEST(GrantTable, GrantsExactlyTheDefaultGroupCommandsToLocalMain) {
  const GrantTable table = compiled_grant_table();
  std::set<std::string> expected;
  for (const auto& [plugin, commands] : granted_rows()) {
    auto keys = keys_for(plugin, commands);
    expected.insert(keys.begin(), keys.end());
  }
  // 8 app + 4 event + 5 image + 22 menu + 8 path + 1 resources + 12 tray + 4 webview + 28 window
  // gives 92 keys. No opener key is among them.
  ASSERT_EQ(expected.size(), 92u);
  std::set<std::string> actual;
  for (const auto& [key, grants] : table.allowed) {
    actual.insert(key);
    // Every granted key has exactly one grant: local origin, window "main", no webview restriction
    // and no scope id.
    ASSERT_EQ(grants.size(), 1u) << key;
    const GrantedCommand& g = grants[0];
    EXPECT_EQ(g.origin_rule.kind, OriginRule::Kind::kLocal) << key;
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(g.webviews.empty()) << key;
    EXPECT_FALSE(g.scope_id.has_value()) << key;
  }
  // The table must hold exactly these keys, with no denials and no command or global scopes.
  EXPECT_EQ(actual, expected);
  EXPECT_FALSE(table.has_app_manifest);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
}

TEST(PermissionAuthority, CompiledAuthorityHasNoScopesAndNoManifest) {
  PermissionAuthority authority = PermissionAuthority::compiled();
  EXPECT_FALSE(authority.has_app_manifest());
  EXPECT_EQ(authority.granted_key_count(), 92u);
  // Scope id 0 and the opener global scope are both absent.
  EXPECT_FALSE(authority.command_scope(0).has_value());
  EXPECT_FALSE(authority.global_scope("opener").has_value());
}

TEST(PermissionAuthority, TestGrantsCarryScopesAndCacheBuiltObjects) {
  GrantTable grants;
  GrantedCommand g;
  g.windows = {"main"};
  g.scope_id = 1;
  grants.allowed["plugin:opener|open_url"] = {g};
  const auto catalog = compiled_permission_catalog();
  // Scope 1 holds the four default URL entries, and the single grant points at it.
  grants.command_scopes[1] =
      GrantedScope{*catalog.at("opener").permissions.at("allow-default-urls").scope_allow, {}};
  PermissionAuthority authority(grants);

  auto access = authority.check_command_access("plugin:opener|open_url", "main", "main",
                                               RequestOrigin::local());
  ASSERT_TRUE(access.has_value());
  ASSERT_EQ(access->size(), 1u);
  EXPECT_EQ((*access)[0].scope_id, std::optional<std::uint64_t>(1));
  auto scope = authority.command_scope(1);
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(scope->scope_allow.size(), 4u);

  int builds = 0;
  auto build = [&]() -> std::shared_ptr<const int> {
    ++builds;
    return std::make_shared<const int>(42);
  };
  // cached_scope builds once per key; the second lookup under "id:1" reuses the stored object, so
  // builds stays at 1.
  EXPECT_EQ(*authority.cached_scope<int>("id:1", build), 42);
  EXPECT_EQ(*authority.cached_scope<int>("id:1", build), 42);
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace lumeto::bridge
