// Permission records: the catalogue of known permissions and the table of granted commands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumeto::bridge {

// A scope entry: null, boolean, number, text, list, or a map ordered by key.
using ScopeValue = nlohmann::json;

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint32_t> version;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Identifiers local to the plugin key ("allow-version") or qualified ("core:app:default").
  std::vector<std::string> permissions;
};

struct PluginPermissions {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, CommandPermission> permissions;
  std::map<std::string, PermissionGroup> named_groups;
  std::optional<ScopeValue> scope_schema;
};

using PermissionCatalog = std::map<std::string, PluginPermissions>;

// Where a request comes from: the application's own origin, or a remote page.
struct RequestOrigin {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kRemote;
  std::string url;  // the page URL (remote only)

  static RequestOrigin local() { return {Kind::kLocal, {}}; }
  static RequestOrigin remote(std::string page_url) { return {Kind::kRemote, std::move(page_url)}; }
  bool is_local() const { return kind == Kind::kLocal; }
};

// Which pages a grant is for. A remote rule carries a URL pattern; its matcher is supplied by
// whoever builds the rule (the compiled tables have local rules only).
struct OriginRule {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  std::string pattern_source;
  std::function<bool(std::string_view page_url)> pattern_matches;

  static OriginRule local() { return {}; }
  static OriginRule remote(std::string source, std::function<bool(std::string_view)> matcher) {
    return {Kind::kRemote, std::move(source), std::move(matcher)};
  }
  bool matches(const RequestOrigin& origin) const;
};

struct GrantedCommand {
  OriginRule origin_rule;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over webview labels
  std::optional<std::uint64_t> scope_id;
};

struct GrantedScope {
  std::vector<ScopeValue> scope_allow;
  std::vector<ScopeValue> scope_deny;
};

struct GrantTable {
  bool has_app_manifest = false;
  std::map<std::string, std::vector<GrantedCommand>> allowed;
  std::map<std::string, std::vector<GrantedCommand>> denied;
  std::map<std::uint64_t, GrantedScope> command_scopes;
  std::map<std::string, GrantedScope> global_scopes;
};

// The compiled halves, built from the generated constexpr rows. The catalogue describes every
// permission of the tables (for inspection and tests); the running app needs only the grants.
PermissionCatalog compiled_permission_catalog();
GrantTable compiled_grant_table();

// "allow-" + command with "_" turned into "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

}  // namespace lumeto::bridge
