/*
 * Turns granted scope values into allow and deny entries and decides whether a URL or path may be
 * opened with a given program. build_opener_scope gathers the entries of each granted scope, then
 * the plugin's global scope, parsing each scope once and keeping it in the authority's cache under
 * a key made of the plugin name and the scope id. url_in_scope matches address entries directly,
 * and a deny entry there applies only when its app rule accepts the program. path_in_scope
 * compiles path entries into glob patterns on each call, resolves the candidate through a link and
 * canonicalisation, and checks deny patterns, which ignore the program, before allow patterns.
 */
#include "bridge/plugins/opener_scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bridge/plugins/path_plugin.hpp"
#include "platform/file_path.hpp"

namespace lumeto::bridge {
namespace {

constexpr std::string_view kEntryShape =
    "invalid opener scope entry: expected a map with a \"url\" or a \"path\" text and an optional "
    "\"app\" that is a boolean or a text";

// A missing or null "app" gives the empty rule, which accepts only calls naming no program; a type
// other than boolean or text rejects the whole entry.
Result<ProgramRule> parse_program_rule(const ScopeValue& entry) {
  auto it = entry.find("app");
  if (it == entry.end() || it->is_null()) return ProgramRule{};
  if (it->is_boolean()) return ProgramRule{it->get<bool>()};
  if (it->is_string()) return ProgramRule{it->get<std::string>()};
  return error(std::string(kEntryShape));
}

// stat follows links, so a dangling link counts as missing.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// E.g. "/a/b" gives "/a", "/a" gives "/", and "a" with no slash gives an empty view, which callers
// read as no parent.
std::string_view parent_of(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A slash is added only when dir lacks one: join("/", "x") is "/x", join("/a", "x") is "/a/x", and
// an empty dir also gives "/x".
std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The parsed entries of one granted scope, kept in the authority's cache.
struct ParsedScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// An absent scope gives a null pointer, which append skips. failure is set only when the factory
// runs during this call and meets a bad entry.
Result<std::shared_ptr<const ParsedScope>> parsed_scope(const PermissionAuthority& authority,
                                                        const std::string& cache_key,
                                                        const std::optional<GrantedScope>& scope,
                                                        const PathVariableLookup& lookup) {
  if (!scope) return std::shared_ptr<const ParsedScope>();
  std::optional<std::string> failure;
  auto parsed =
      authority.cached_scope<ParsedScope>(cache_key, [&]() -> std::shared_ptr<const ParsedScope> {
        auto out = std::make_shared<ParsedScope>();
        // Allow values fill out->allow and deny values fill out->deny, in their given order; the
        // first bad entry abandons the whole scope.
        for (auto [values, into] : {std::pair{&scope->scope_allow, &out->allow},
                                    std::pair{&scope->scope_deny, &out->deny}}) {
          for (const auto& v : *values) {
            auto entry = parse_scope_entry(v, lookup);
            if (!entry) {
              failure = entry.error();
              return nullptr;
            }
            into->push_back(std::move(*entry));
          }
        }
        return out;
      });
  if (failure) return error(*failure);
  return parsed;
}

void append(OpenerScope& scope, const ParsedScope* parsed) {
  if (parsed == nullptr) return;
  scope.allow.insert(scope.allow.end(), parsed->allow.begin(), parsed->allow.end());
  scope.deny.insert(scope.deny.end(), parsed->deny.begin(), parsed->deny.end());
}

// Path entries never match a URL; a URL entry needs both its pattern and its program rule to
// match.
bool url_entry_matches(const ScopeEntry& entry, std::string_view url,
                       const std::optional<std::string>& program) {
  const auto* u = std::get_if<ScopeEntry::Url>(&entry.form);
  return u != nullptr && u->pattern.matches(url) && entry.app.accepts(program);
}

// Null for URL entries and for path entries whose variable did not resolve, so neither kind takes
// part in path matching.
const std::optional<std::string>* entry_path(const ScopeEntry& entry) {
  const auto* p = std::get_if<ScopeEntry::Path>(&entry.form);
  return (p != nullptr && p->path) ? &p->path : nullptr;
}

// One entry may yield two patterns; a single pattern that fails to compile fails the whole list.
Result<std::vector<glob::Pattern>> compile_path_patterns(const std::vector<ScopeEntry>& entries) {
  std::vector<glob::Pattern> out;
  for (const auto& entry : entries) {
    const auto* path = entry_path(entry);
    if (path == nullptr) continue;
    for (const auto& source : path_entry_patterns(**path)) {
      auto pattern = glob::Pattern::compile(source);
      if (!pattern) return error(pattern.error());
      out.push_back(std::move(*pattern));
    }
  }
  return out;
}

}  // namespace

// E.g. the rule "code" accepts only "code"; the rule false accepts nothing, not even a call naming
// no program.
bool ProgramRule::accepts(const std::optional<std::string>& program) const {
  if (std::holds_alternative<std::monostate>(rule)) return !program.has_value();
  if (const bool* any = std::get_if<bool>(&rule)) return *any;
  return program.has_value() && *program == std::get<std::string>(rule);
}

std::optional<std::string> expand_path_variable(std::string_view path,
                                                const PathVariableLookup& lookup) {
  if (path.empty() || path.front() != '$') return std::string(path);
  auto end = path.find('/');
  // The name runs from after "$" to the first slash or the end: "$HOME/docs" with HOME at
  // "/home/u" gives "/home/u/docs", and a bare "$HOME" gives the directory itself.
  std::string_view name = path.substr(1, end == std::string_view::npos ? path.npos : end - 1);
  if (!lookup) return std::nullopt;
  auto dir = lookup(name);
  if (!dir) return std::nullopt;
  if (end == std::string_view::npos) return *dir;
  return join(*dir, path.substr(end + 1));
}

Result<ScopeEntry> parse_scope_entry(const ScopeValue& value, const PathVariableLookup& lookup) {
  if (!value.is_object()) return error(std::string(kEntryShape));
  // The program rule is parsed first, so a bad "app" rejects the entry even with a valid address;
  // when both "url" and "path" are texts, "url" wins.
  auto rule = parse_program_rule(value);
  if (!rule) return error(rule.error());
  if (auto url = value.find("url"); url != value.end() && url->is_string()) {
    auto pattern = glob::Pattern::compile(url->get<std::string>());
    if (!pattern) return error(pattern.error());
    return ScopeEntry{ScopeEntry::Url{std::move(*pattern)}, std::move(*rule)};
  }
  if (auto path = value.find("path"); path != value.end() && path->is_string()) {
    // An unresolved variable still yields a path entry with no path, which then matches nothing.
    return ScopeEntry{ScopeEntry::Path{expand_path_variable(path->get<std::string>(), lookup)},
                      std::move(*rule)};
  }
  return error(std::string(kEntryShape));
}

Result<OpenerScope> build_opener_scope(const PermissionAuthority& authority,
                                       const std::vector<GrantedCommand>& grants,
                                       std::string_view plugin_name,
                                       const PathVariableLookup& lookup) {
  // Keys look like "opener/id:7" and "opener/global", so plugins sharing an authority do not share
  // parsed entries.
  const std::string prefix = std::string(plugin_name) + "/";
  OpenerScope scope;
  for (const auto& grant : grants) {
    // Grants without a scope id add no entries.
    if (!grant.scope_id) continue;
    // Read the granted scope before taking the cache: both use the authority's one lock.
    auto granted = authority.command_scope(*grant.scope_id);
    auto parsed =
        parsed_scope(authority, prefix + "id:" + std::to_string(*grant.scope_id), granted, lookup);
    if (!parsed) return error(parsed.error());
    append(scope, parsed->get());
  }
  auto global =
      parsed_scope(authority, prefix + "global", authority.global_scope(plugin_name), lookup);
  if (!global) return error(global.error());
  append(scope, global->get());
  return scope;
}

bool url_in_scope(const OpenerScope& scope, std::string_view url,
                  const std::optional<std::string>& program) {
  // Deny entries are tried first, so a URL matching both lists is refused.
  for (const auto& entry : scope.deny) {
    if (url_entry_matches(entry, url, program)) return false;
  }
  for (const auto& entry : scope.allow) {
    if (url_entry_matches(entry, url, program)) return true;
  }
  return false;
}

std::string normalize_components(std::string_view path) {
  std::string out = normalize_path(path);
  // If normalize_path leaves a trailing slash it is dropped, except for the root "/": "/a/b/"
  // becomes "/a/b".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

Result<std::string> prepare_path_candidate(std::string_view path_text) {
  // A NUL byte would cut the path short and name another file.
  if (path_text.find('\0') != std::string_view::npos) return error(std::strerror(EINVAL));
  std::string path(path_text);
  struct stat st;
  // lstat sees the link itself; only this one level is read here, and any further resolution is
  // left to canonical_path when the target exists.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // A result filling the whole buffer may have been cut short, so it is refused as too long.
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      return error(std::strerror(n < 0 ? errno : ENAMETOOLONG));
    }
    target.resize(static_cast<std::size_t>(n));
    // A relative target is relative to the link's own directory, not the working directory.
    if (!target.empty() && target.front() != '/') {
      std::string_view dir = parent_of(path);
      if (!dir.empty()) target = join(dir, target);
    }
    path = std::move(target);
  }
  // A missing path cannot be made canonical, so only its normalised form is matched.
  if (exists(path)) {
    auto canonical = canonical_path(path);
    if (!canonical) return error(canonical.error());
    path = std::move(*canonical);
  }
  return normalize_components(path);
}

std::vector<std::string> path_entry_patterns(std::string_view entry_path) {
  // E.g. "/tmp/x" where /tmp is a link to "/private/tmp" gives "/tmp/x" and "/private/tmp/x", so a
  // candidate made canonical still matches its entry.
  std::vector<std::string> out{normalize_components(entry_path)};
  std::string_view parent = parent_of(entry_path);
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so last is the whole text; parent is
  // then empty and no second pattern is added.
  std::string_view last = entry_path.substr(entry_path.rfind('/') + 1);
  if (!parent.empty() && !last.empty()) {
    if (auto canonical = canonical_path(parent)) {
      std::string joined = normalize_components(join(*canonical, last));
      if (joined != out.front()) out.push_back(std::move(joined));
    }
  }
  return out;
}

Result<bool> path_in_scope(const OpenerScope& scope, std::string_view path,
                           const std::optional<std::string>& program,
                           const PathMatchOptions& options) {
  // Patterns are compiled on each call; a compile error is the only error this returns.
  auto allow = compile_path_patterns(scope.allow);
  if (!allow) return error(allow.error());
  auto deny = compile_path_patterns(scope.deny);
  if (!deny) return error(deny.error());

  auto candidate = prepare_path_candidate(path);
  // A candidate that cannot be prepared is refused rather than reported as an error.
  if (!candidate) return false;

  glob::MatchOptions match;
  // Paths match case-insensitively and "*" never crosses "/", unlike address matching.
  match.case_sensitive = false;
  match.require_literal_separator = true;
  match.require_literal_leading_dot = options.require_literal_leading_dot;
  for (const auto& p : *deny) {
    if (p.matches(*candidate, match)) return false;
  }
  bool allowed = false;
  for (const auto& p : *allow) {
    if (p.matches(*candidate, match)) {
      allowed = true;
      break;
    }
  }
  if (!allowed) return false;
  // The program rule is checked over all path allow entries, apart from which pattern matched: one
  // path entry accepting the program is enough.
  for (const auto& entry : scope.allow) {
    if (entry_path(entry) != nullptr && entry.app.accepts(program)) return true;
  }
  return false;
}

}  // namespace lumeto::bridge
