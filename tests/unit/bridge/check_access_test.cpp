/*
 * Tests that a permission authority grants or refuses a command by its key, the window and webview
 * labels it comes from and the request's origin. The first test runs fixed cases against the
 * compiled tables. The second builds small grant tables by hand and checks which grants come back,
 * in which order, and how denied entries override allowed ones. Each check returns either a list
 * of matching grants or nothing, and the helpers reduce that result to plain values for
 * comparison.
 */
#include <gtest/gtest.h>

#include "bridge/permission_authority.hpp"

namespace lumeto::bridge {
namespace {

const RequestOrigin kLocal = RequestOrigin::local();
const RequestOrigin kRemote = RequestOrigin::remote("https://lumeto.es/dashboard/");

// One row of the table-driven check, holding a command key, the window and webview labels the call
// comes from, its origin, and whether access should be granted. The name is streamed into each
// failure message so a failing row can be told apart.
struct AccessCase {
  const char* name;
  const char* key;
  const char* window;
  const char* webview;
  RequestOrigin origin;
  bool allowed;
};

TEST(CheckCommandAccess, CompiledTablesEdgeCases) {
  const PermissionAuthority authority = PermissionAuthority::compiled();
  const AccessCase cases[] = {
      {"local main may ask the version", "plugin:app|version", "main", "main", kLocal, true},
      {"the hosted page may not", "plugin:app|version", "main", "main", kRemote, false},
      {"another window label", "plugin:app|version", "other", "main", kLocal, false},
      {"another window, webview main", "plugin:app|version", "other", "other", kLocal, false},
      {"start_dragging is not granted", "plugin:window|start_dragging", "main", "main", kLocal,
       false},
      {"internal_toggle_maximize is", "plugin:window|internal_toggle_maximize", "main", "main",
       kLocal, true},
      {"opener from local", "plugin:opener|open_url", "main", "main", kLocal, false},
      {"opener from remote", "plugin:opener|open_url", "main", "main", kRemote, false},
      {"tray passes the check", "plugin:tray|new", "main", "main", kLocal, true},
      {"unknown command of a known plugin", "plugin:app|no_such_command", "main", "main", kLocal,
       false},
      {"application command", "do_something", "main", "main", kLocal, false},
      {"key without a bar", "plugin:app", "main", "main", kLocal, false},
      {"channel fetch is not granted", "plugin:__channel__|fetch", "main", "main", kLocal, false},
      {"keys are case-sensitive", "plugin:App|version", "main", "main", kLocal, false},
      {"window labels are case-sensitive", "plugin:app|version", "Main", "main", kLocal, false},
  };
  for (const auto& c : cases) {
    auto result = authority.check_command_access(c.key, c.window, c.webview, c.origin);
    EXPECT_EQ(result.has_value(), c.allowed) << c.name;
    // When access is granted, every allowed key in these cases yields exactly one grant from the
    // compiled tables, and that grant's windows list is exactly main.
    if (result) {
      ASSERT_EQ(result->size(), 1u) << c.name;
      EXPECT_EQ((*result)[0].windows, std::vector<std::string>{"main"});
    }
  }
}

// Builds a grant for a hand-written table. The scope is empty unless given, and the ids helper
// below reports an empty scope as 0.
GrantedCommand grant(OriginRule rule, std::vector<std::string> windows,
                     std::vector<std::string> webviews, std::optional<std::uint64_t> scope = {}) {
  return GrantedCommand{std::move(rule), std::move(windows), std::move(webviews), scope};
}

// Pairs a display pattern (the prefix plus *) with a matcher that compares only the URL's first
// prefix.size() characters. substr stops at the end of a shorter URL, so such a URL compares
// unequal instead of throwing.
OriginRule remote_prefix(std::string prefix) {
  return OriginRule::remote(prefix + "*", [prefix](std::string_view url) {
    return url.substr(0, prefix.size()) == prefix;
  });
}

TEST(CheckCommandAccess, RulesOverTestGrants) {
  GrantTable t;
  t.allowed["plugin:x|a"] = {grant(OriginRule::local(), {"win-*"}, {}, 1),
                             grant(OriginRule::local(), {"nomatch"}, {"view-?"}, 2),
                             grant(remote_prefix("https://ok.es/"), {"*"}, {}, 3)};
  t.allowed["plugin:x|denied"] = {grant(OriginRule::local(), {"*"}, {})};
  t.denied["plugin:x|denied"] = {grant(OriginRule::local(), {"never"}, {})};
  t.allowed["plugin:x|remote_denied"] = {grant(OriginRule::local(), {"*"}, {}),
                                         grant(remote_prefix("https://"), {"*"}, {})};
  t.denied["plugin:x|remote_denied"] = {grant(remote_prefix("https://bad.es/"), {}, {})};
  const PermissionAuthority authority(t);

  // Reduces a check to the scope ids of the returned grants in table order, using 0 for a grant
  // without a scope and the single value 999 for a refusal. Each expectation is then one vector
  // comparison.
  auto ids = [&](const char* key, const char* window, const char* webview,
                 const RequestOrigin& origin) {
    std::vector<std::uint64_t> out;
    auto r = authority.check_command_access(key, window, webview, origin);
    if (!r) return std::vector<std::uint64_t>{999};
    for (const auto& g : *r) out.push_back(g.scope_id.value_or(0));
    return out;
  };
  using V = std::vector<std::uint64_t>;
  // Window glob, webview glob (tried first, either suffices), table order kept.
  EXPECT_EQ(ids("plugin:x|a", "win-1", "zzz", kLocal), V{1});
  EXPECT_EQ(ids("plugin:x|a", "win-1", "view-1", kLocal), (V{1, 2}));
  EXPECT_EQ(ids("plugin:x|a", "other", "view-1", kLocal), V{2});
  // The ? matches one character, so view-10 misses view-?, and other matches neither win-* nor
  // nomatch, so the call is refused.
  EXPECT_EQ(ids("plugin:x|a", "other", "view-10", kLocal), V{999});
  // A local request never matches a remote rule and vice versa.
  EXPECT_EQ(ids("plugin:x|a", "win-1", "x", RequestOrigin::remote("https://ok.es/p")), V{3});
  EXPECT_EQ(ids("plugin:x|a", "w", "x", RequestOrigin::remote("https://other.es/")), V{999});
  // Denied entries refuse by origin alone; their labels play no part.
  EXPECT_EQ(ids("plugin:x|denied", "main", "main", kLocal), V{999});
  // A local request is not caught by the remote denied rule. It gets only the local grant, which
  // has no scope id.
  EXPECT_EQ(ids("plugin:x|remote_denied", "main", "main", kLocal), V{0});
  EXPECT_EQ(
      ids("plugin:x|remote_denied", "main", "main", RequestOrigin::remote("https://bad.es/x")),
      V{999});
  EXPECT_EQ(
      ids("plugin:x|remote_denied", "main", "main", RequestOrigin::remote("https://good.es/")),
      V{0});
}

}  // namespace
}  // namespace lumeto::bridge
