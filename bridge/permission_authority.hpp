// The permission authority: the grant table and its scopes behind one lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/permissions.hpp"

namespace lumeto::bridge {

class PermissionAuthority {
 public:
  explicit PermissionAuthority(GrantTable grants);

  // The authority of this build: the compiled grants.
  static PermissionAuthority compiled();

  PermissionAuthority(const PermissionAuthority&) = delete;
  PermissionAuthority& operator=(const PermissionAuthority&) = delete;

  // The grants that let `command_key` run for this window, webview and origin; nothing when the
  // command is refused. Webview patterns are tried before window patterns.
  std::optional<std::vector<GrantedCommand>> check_command_access(
      std::string_view command_key, std::string_view window_label, std::string_view webview_label,
      const RequestOrigin& origin) const;

  bool has_app_manifest() const;

  // The check and the manifest flag read together, under one acquisition of the lock.
  struct Decision {
    std::optional<std::vector<GrantedCommand>> grants;
    bool has_app_manifest = false;
  };
  Decision decide(std::string_view command_key, std::string_view window_label,
                  std::string_view webview_label, const RequestOrigin& origin) const;

  // Scope look-ups for scoped commands.
  std::optional<GrantedScope> command_scope(std::uint64_t scope_id) const;
  std::optional<GrantedScope> global_scope(std::string_view plugin_name) const;

  // Scope objects derived from scope entries, built on first use and kept for the authority's
  // life. `cache_key` names the scope (e.g. "id:3" or "plugin:opener"); `build` runs under the
  // lock and may return null (nothing is cached then).
  template <typename T>
  std::shared_ptr<const T> cached_scope(
      const std::string& cache_key, const std::function<std::shared_ptr<const T>()>& build) const {
    return std::static_pointer_cast<const T>(
        cached_erased(cache_key, [&]() -> std::shared_ptr<const void> { return build(); }));
  }

  std::size_t granted_key_count() const;

 private:
  std::optional<std::vector<GrantedCommand>> check_locked(std::string_view command_key,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const RequestOrigin& origin) const;

  std::shared_ptr<const void> cached_erased(
      const std::string& cache_key,
      const std::function<std::shared_ptr<const void>()>& build) const;

  mutable std::mutex mutex_;
  GrantTable grants_;
  mutable std::map<std::string, std::shared_ptr<const void>> scope_cache_;
};

}  // namespace lumeto::bridge
