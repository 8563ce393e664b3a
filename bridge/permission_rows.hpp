// Row types of the generated permission tables (generated/bridge/permission_tables.hpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace lumeto::bridge::compiled {

// One permission of the catalogue. `allows` / `denies` name at most one command each;
// scope entries are URL patterns in scope_urls[scope_first, scope_first + scope_count).
struct PermissionRow {
  std::string_view plugin_key;
  std::string_view identifier;
  std::string_view allows;
  std::string_view denies;
  std::size_t scope_first;
  std::size_t scope_count;
};

// A plugin key's default group: members in group_members[member_first, member_first + count).
struct GroupRow {
  std::string_view plugin_key;
  std::size_t member_first;
  std::size_t member_count;
};

}  // namespace lumeto::bridge::compiled
