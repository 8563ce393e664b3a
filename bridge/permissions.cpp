/*
 * Turns the generated constant rows into runtime permission records and evaluates origin rules.
 * The catalogue rebuilds each plugin's permissions, scope URLs and default group from index ranges
 * into shared arrays. The grant table gives each granted key one local-origin grant that is
 * limited to the main window label.
 */
#include "bridge/permissions.hpp"

#include <algorithm>

#include "bridge/permission_tables.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

// For example, "get_version" becomes "get-version", so allow_permission_id gives
// "allow-get-version".
std::string dashed(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

}  // namespace

std::string allow_permission_id(std::string_view command) {
  return "allow-" + dashed(command);
}
std::string deny_permission_id(std::string_view command) {
  return "deny-" + dashed(command);
}

// A local rule accepts only local requests, a remote rule never accepts them, and a remote rule
// with no matcher refuses everything.
bool OriginRule::matches(const RequestOrigin& origin) const {
  if (kind == Kind::kLocal) return origin.is_local();
  if (origin.is_local()) return false;
  return pattern_matches && pattern_matches(origin.url);
}

PermissionCatalog compiled_permission_catalog() {
  PermissionCatalog catalog;
  // Indexing with [] inserts an empty entry, so every plugin key is present even when it has no
  // permissions or default group.
  for (std::string_view key : compiled::kPluginKeys) catalog[std::string(key)];
  for (const compiled::PermissionRow& row : compiled::kPermissions) {
    CommandPermission p;
    p.identifier = std::string(row.identifier);
    if (!row.allows.empty()) p.allowed_commands.emplace_back(row.allows);
    if (!row.denies.empty()) p.denied_commands.emplace_back(row.denies);
    // Rows without scope leave scope_allow unset rather than empty. Each URL becomes the object
    // {"url": pattern}; e.g. scope_first 4 with scope_count 2 reads kScopeUrls[4] and
    // kScopeUrls[5].
    if (row.scope_count > 0) {
      std::vector<ScopeValue> entries;
      for (std::size_t i = 0; i < row.scope_count; ++i) {
        entries.push_back(
            ScopeValue{{"url", std::string(compiled::kScopeUrls[row.scope_first + i])}});
      }
      p.scope_allow = std::move(entries);
    }
    // emplace keeps the first row when two rows share an identifier under one plugin key.
    catalog[std::string(row.plugin_key)].permissions.emplace(p.identifier, std::move(p));
  }
  for (const compiled::GroupRow& row : compiled::kDefaultGroups) {
    PermissionGroup g;
    g.identifier = "default";
    for (std::size_t i = 0; i < row.member_count; ++i) {
      g.permissions.emplace_back(compiled::kGroupMembers[row.member_first + i]);
    }
    catalog[std::string(row.plugin_key)].default_group = std::move(g);
  }
  return catalog;
}

GrantTable compiled_grant_table() {
  GrantTable table;
  // Webviews are left empty, so only the main-window pattern can match these grants, and only for
  // local requests.
  table.has_app_manifest = false;
  for (std::string_view key : compiled::kGrantedKeys) {
    GrantedCommand g;
    g.origin_rule = OriginRule::local();
    g.windows = {std::string(settings::kMainLabel)};
    table.allowed[std::string(key)].push_back(std::move(g));
  }
  return table;
}

}  // namespace lumeto::bridge
