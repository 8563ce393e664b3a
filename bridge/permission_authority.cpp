/*
 * Decides whether a command may run for a window, webview and origin by reading a grant table, and
 * hands out the scopes the grants refer to along with scope objects derived from them. Every
 * public method takes the one mutex, so the table, the manifest flag and the cache are read
 * consistently from any thread. check_locked holds the shared decision logic and expects the
 * caller to hold the lock already. decide returns the grants and the manifest flag from a single
 * locked read, so the two cannot disagree.
 */
#include "bridge/permission_authority.hpp"

#include "platform/glob.hpp"

namespace lumeto::bridge {
namespace {

// An empty pattern list matches no label.
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (glob::matches(p, label)) return true;
  }
  return false;
}

}  // namespace

PermissionAuthority::PermissionAuthority(GrantTable grants) : grants_(std::move(grants)) {}

PermissionAuthority PermissionAuthority::compiled() {
  return PermissionAuthority(compiled_grant_table());
}

std::optional<std::vector<GrantedCommand>> PermissionAuthority::check_locked(
    std::string_view command_key, std::string_view window_label, std::string_view webview_label,
    const RequestOrigin& origin) const {
  // Denies win. One deny entry whose origin rule matches refuses the command whatever the allow
  // entries say, and labels are not consulted for denies.
  const std::string key(command_key);
  if (auto d = grants_.denied.find(key); d != grants_.denied.end()) {
    for (const auto& entry : d->second) {
      if (entry.origin_rule.matches(origin)) return std::nullopt;
    }
  }
  auto a = grants_.allowed.find(key);
  // A command with no allow entry is refused, so the table works as an allow list.
  if (a == grants_.allowed.end()) return std::nullopt;
  std::vector<GrantedCommand> kept;
  for (const auto& entry : a->second) {
    if (!entry.origin_rule.matches(origin)) continue;
    // A grant applies when either its webview patterns or its window patterns match. Every
    // applicable entry is kept, in table order, so callers see all grants and their scope ids.
    if (any_label_matches(entry.webviews, webview_label) ||
        any_label_matches(entry.windows, window_label)) {
      kept.push_back(entry);
    }
  }
  // Allow entries exist, but none matched both origin and labels; this is refused the same way as
  // having no entry.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<std::vector<GrantedCommand>> PermissionAuthority::check_command_access(
    std::string_view command_key, std::string_view window_label, std::string_view webview_label,
    const RequestOrigin& origin) const {
  std::lock_guard lock(mutex_);
  return check_locked(command_key, window_label, webview_label, origin);
}

bool PermissionAuthority::has_app_manifest() const {
  std::lock_guard lock(mutex_);
  return grants_.has_app_manifest;
}

PermissionAuthority::Decision PermissionAuthority::decide(std::string_view command_key,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const RequestOrigin& origin) const {
  std::lock_guard lock(mutex_);
  return {check_locked(command_key, window_label, webview_label, origin), grants_.has_app_manifest};
}

std::optional<GrantedScope> PermissionAuthority::command_scope(std::uint64_t scope_id) const {
  std::lock_guard lock(mutex_);
  auto it = grants_.command_scopes.find(scope_id);
  if (it == grants_.command_scopes.end()) return std::nullopt;
  return it->second;
}

std::optional<GrantedScope> PermissionAuthority::global_scope(std::string_view plugin_name) const {
  std::lock_guard lock(mutex_);
  auto it = grants_.global_scopes.find(std::string(plugin_name));
  if (it == grants_.global_scopes.end()) return std::nullopt;
  return it->second;
}

std::size_t PermissionAuthority::granted_key_count() const {
  std::lock_guard lock(mutex_);
  return grants_.allowed.size();
}

// Because build runs while the lock is held, concurrent requests for one key build it only once.
// build must not call back into this authority, since std::mutex is not recursive. A null result
// is not stored, so the next request for that key builds again.
std::shared_ptr<const void> PermissionAuthority::cached_erased(
    const std::string& cache_key, const std::function<std::shared_ptr<const void>()>& build) const {
  std::lock_guard lock(mutex_);
  if (auto it = scope_cache_.find(cache_key); it != scope_cache_.end()) return it->second;
  auto built = build();
  if (built) scope_cache_.emplace(cache_key, built);
  return built;
}

}  // namespace lumeto::bridge
