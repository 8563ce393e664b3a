// What the opener commands may open: allow and deny lists of addresses and paths, each entry
// with a rule for the program a call may name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/permission_authority.hpp"
#include "bridge/permissions.hpp"
#include "platform/glob.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Which program a call may name ("with"). Absent: only calls that name none. true: any call;
// false: none. A text: only calls naming exactly that program.
struct ProgramRule {
  std::variant<std::monostate, bool, std::string> rule;

  bool accepts(const std::optional<std::string>& program) const;
};

struct ScopeEntry {
  struct Url {
    glob::Pattern pattern;
  };
  struct Path {
    // Empty when the entry's path variable could not be resolved.
    std::optional<std::string> path;
  };
  std::variant<Url, Path> form;
  ProgramRule app;
};

// Resolves the directory behind a path variable such as "$HOME"; an error when it has none.
using PathVariableLookup = std::function<Result<std::string>(std::string_view variable)>;

// A path of a scope entry with a leading "$VARIABLE" component replaced by its directory.
// Nothing when the variable is unknown or cannot be resolved.
std::optional<std::string> expand_path_variable(std::string_view path,
                                                const PathVariableLookup& lookup);

// One scope value as an entry: {"url": glob, "app"?: rule} or {"path": text, "app"?: rule}.
Result<ScopeEntry> parse_scope_entry(const ScopeValue& value, const PathVariableLookup& lookup);

struct OpenerScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// The scope of one call: the entries of the scopes named by `grants` (in grant order), then
// those of the plugin's global scope. Parsed entries are cached in the authority per scope id.
Result<OpenerScope> build_opener_scope(const PermissionAuthority& authority,
                                       const std::vector<GrantedCommand>& grants,
                                       std::string_view plugin_name,
                                       const PathVariableLookup& lookup);

// Refused when a deny entry matches; allowed when an allow entry does. Only address entries
// match, on the whole text as sent, case-sensitively, with "*" crossing "/".
bool url_in_scope(const OpenerScope& scope, std::string_view url,
                  const std::optional<std::string>& program);

struct PathMatchOptions {
  bool require_literal_leading_dot = true;
};

// Removes "." components and repeated "/", folds ".." into its parent; no trailing "/".
std::string normalize_components(std::string_view path);

// The form of `path` that is matched: a symbolic link replaced by its target, an existing path
// made canonical, a missing one kept; then normalised. An error when the link cannot be read or
// the existing path cannot be made canonical.
Result<std::string> prepare_path_candidate(std::string_view path);

// The patterns one entry path stands for: its normalised text, and, when its parent directory
// can be made canonical, the canonical parent joined with the last component.
std::vector<std::string> path_entry_patterns(std::string_view entry_path);

// Whether `path` may be opened with `program`. The error side carries a pattern's compile error;
// every other failure is a refusal.
Result<bool> path_in_scope(const OpenerScope& scope, std::string_view path,
                           const std::optional<std::string>& program,
                           const PathMatchOptions& options = {});

}  // namespace lumeto::bridge
