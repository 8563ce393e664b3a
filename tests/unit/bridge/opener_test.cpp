/*
 * Tests the opener plugin's open_url, open_path and reveal_item_in_dir commands against recording
 * desktop backends. Each test checks both the text a call answers and what the plugin asked the
 * desktop to do. Spy supplies the backends and records every hand-off, program start and reveal.
 * call wraps one command in an Invocation and collects its single response. Scoped builds a
 * PermissionAuthority whose grants for all three commands point at scope 1. URL cases cover globs,
 * deny lists, per-entry program rules and the global scope; path cases use a temporary tree with
 * symlinks, and the last tests cover argument decoding and dispatch through the compiled ACL.
 */
#include "bridge/plugins/opener_plugin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridge/dispatch.hpp"
#include "settings/user_dirs.hpp"

namespace lumeto::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the plugin asked of the desktop.
struct Spy {
  // Every text passed to hand_off, in call order; this is what the default handler was asked to
  // open.
  std::vector<std::string> handed_off;
  std::vector<std::pair<std::string, std::string>> started;  // program, argument
  std::vector<std::vector<std::string>> revealed;
  // When set, the matching backend still records the call and then fails with this text, which the
  // tests expect back verbatim as the command's answer.
  std::optional<std::string> hand_off_error;
  std::optional<std::string> start_error;

  // dirs maps a base-directory code to a path for the directory backend, and any unlisted code
  // fails with "unknown path". For example, {21 -> root_} makes "$HOME" resolve to the test tree,
  // because base_directory_code("HOME") is 21.
  OpenerBackends backends(std::map<std::uint64_t, std::string> dirs = {}) {
    OpenerBackends b;
    // These lambdas capture this, so the Spy must outlive any plugin built from its backends;
    // every test declares the Spy before the plugin.
    b.hand_off = [this](std::string_view t) -> Status<> {
      handed_off.emplace_back(t);
      if (hand_off_error) return error(*hand_off_error);
      return ok();
    };
    b.start_program = [this](const std::string& p, const std::string& a) -> Status<> {
      started.emplace_back(p, a);
      if (start_error) return error(*start_error);
      return ok();
    };
    b.reveal = [this](const std::vector<std::string>& paths) -> Status<> {
      revealed.push_back(paths);
      return ok();
    };
    // dirs is captured by value, so the lookup table lives inside the backend rather than in the
    // Spy.
    b.directory = [dirs](std::uint64_t code) -> Result<std::string> {
      auto it = dirs.find(code);
      if (it == dirs.end()) return error("unknown path");
      return it->second;
    };
    return b;  // run_blocking left empty: the work runs inline
  }
  // True when no hand-off, start or reveal was recorded; directory lookups are not counted.
  bool untouched() const { return handed_off.empty() && started.empty() && revealed.empty(); }
};

// One command call; the answer is "ok" (for null) or the error text.
std::string call(OpenerPlugin& plugin, const std::string& command, Body body,
                 const PermissionAuthority* authority = nullptr,
                 std::vector<GrantedCommand> grants = {}) {
  // command holds the bare name, while request.command carries the "plugin:opener|" prefix, which
  // is the key format used by the grant tables.
  Invocation inv;
  inv.command = command;
  inv.request.command = "plugin:opener|" + command;
  inv.request.body = std::move(body);
  inv.authority = authority;
  inv.grants = std::move(grants);
  std::optional<std::string> answer;
  // A second response fails the test. Errors given as JSON strings come back as their text and
  // other error values as their dump. A success body of "null" becomes "ok"; any other body is
  // returned as raw JSON text.
  inv.respond = [&](BridgeResponse r) {
    EXPECT_FALSE(answer.has_value()) << "answered twice";
    if (r.kind == BridgeResponse::Kind::kError) {
      answer = r.error.is_string() ? r.error.get<std::string>() : r.error.dump();
    } else {
      answer = r.json == "null" ? "ok" : r.json;
    }
  };
  // A false return means the plugin does not own the command, as with open_in_browser below. A
  // handled call that never responds gives "<no answer>".
  if (!plugin.handle_command(inv)) return "<not handled>";
  return answer.value_or("<no answer>");
}

// A grant limited to window "main"; scope_id points at a GrantTable::command_scopes entry, or at
// none when it is empty.
GrantedCommand scoped_grant(std::optional<std::uint64_t> scope_id) {
  GrantedCommand g;
  g.windows = {"main"};
  g.scope_id = scope_id;
  return g;
}

// Returns the allow list of the catalog's allow-default-urls permission. The dereference relies on
// scope_allow being set, which the permission catalog tests check.
std::vector<ScopeValue> default_urls() {
  return *compiled_permission_catalog()
              .at("opener")
              .permissions.at("allow-default-urls")
              .scope_allow;
}

// The entry helpers build the map shape the scope parser accepts: a "url" or "path" text plus an
// optional "app" that is a boolean or a program name.
ScopeValue url_entry(std::string glob) {
  return json{{"url", std::move(glob)}};
}
ScopeValue url_entry(std::string glob, json app) {
  return json{{"url", std::move(glob)}, {"app", std::move(app)}};
}
ScopeValue path_entry(std::string path) {
  return json{{"path", std::move(path)}};
}
ScopeValue path_entry(std::string path, json app) {
  return json{{"path", std::move(path)}, {"app", std::move(app)}};
}
// Allow list first, deny list second, matching GrantedScope's member order.
GrantedScope lists(std::vector<ScopeValue> allow, std::vector<ScopeValue> deny = {}) {
  return GrantedScope{std::move(allow), std::move(deny)};
}

// An authority with scope 1 for the given scope and, optionally, a global opener scope.
struct Scoped {
  // table grants all three opener commands to window "main" under scope 1. It stores scope as
  // scope 1 and puts global, when given, under the "opener" key of global_scopes.
  explicit Scoped(GrantedScope scope, std::optional<GrantedScope> global = {})
      : authority(table(std::move(scope), std::move(global))) {}
  static GrantTable table(GrantedScope scope, std::optional<GrantedScope> global) {
    GrantTable t;
    for (const char* c : {"open_url", "open_path", "reveal_item_in_dir"}) {
      t.allowed[std::string("plugin:opener|") + c] = {scoped_grant(1)};
    }
    t.command_scopes[1] = std::move(scope);
    if (global) t.global_scopes["opener"] = std::move(*global);
    return t;
  }
  // Passes both the authority and the grant, because the plugin needs both to reach the scope;
  // ScopesFollowGrantOrder shows that either one alone leaves nothing in scope.
  std::string run(OpenerPlugin& plugin, const std::string& command, json body) {
    return call(plugin, command, std::move(body), &authority, {scoped_grant(1)});
  }
  PermissionAuthority authority;
};

TEST(OpenUrl, DefaultUrlScope) {
  struct Case {
    const char* url;
    std::optional<std::string> with;
    const char* answer;
  };
  const Case cases[] = {
      {"mailto:ana@example.test", {}, "ok"},
      {"tel:+34600111222", {}, "ok"},
      {"http://lumeto.es/plano", {}, "ok"},
      {"https://outside.test/a/b?x=1#y", {}, "ok"},  // "*" crosses "/"
      {"ftp://outside.test/f", {}, "Not allowed to open url ftp://outside.test/f"},
      {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)"},
      {"HTTPS://outside.test/", {}, "Not allowed to open url HTTPS://outside.test/"},
      {" https://outside.test/", {}, "Not allowed to open url  https://outside.test/"},
      {"https:outside.test", {}, "Not allowed to open url https:outside.test"},
      {"https://outside.test/", "firefox",
       "Not allowed to open url https://outside.test/ with firefox"},
      {"https://outside.test/", "inAppBrowser",
       "Not allowed to open url https://outside.test/ with inAppBrowser"},
  };
  // One authority serves every case, but each case gets a new Spy and plugin so recorded calls
  // never carry over.
  Scoped scoped(lists(default_urls()));
  for (const auto& c : cases) {
    Spy spy;
    OpenerPlugin plugin(spy.backends());
    json body = {{"url", c.url}};
    if (c.with) body["with"] = *c.with;
    EXPECT_EQ(scoped.run(plugin, "open_url", body), c.answer) << c.url;
    // An "ok" answer means hand_off received exactly this URL; a refusal means hand_off was never
    // called.
    const bool opened = std::string(c.answer) == "ok";
    EXPECT_EQ(spy.handed_off, opened ? std::vector<std::string>{c.url} : std::vector<std::string>{})
        << c.url;
    // No case here starts a program, because the default entries carry no program rule.
    EXPECT_TRUE(spy.started.empty()) << c.url;
  }
}

TEST(OpenUrl, ProgramRulesDenyListsAndGlobalScope) {
  // Reading the cases below: an app of true admits the default handler and any named program. A
  // text app admits only that program and not the default handler, as the mailto cases show. The
  // tel:* entry with false refuses tel:1 without a program.
  const GrantedScope granted =
      lists({url_entry("https://*", true), url_entry("mailto:*", "thunderbird"),
             url_entry("tel:*", false)},
            {url_entry("https://evil.test/*", true)});
  const GrantedScope global = lists({url_entry("sms:*")}, {url_entry("https://blocked.test/*")});
  struct Case {
    const char* url;
    std::optional<std::string> with;
    const char* answer;
    const char* handed_off;  // or nullptr
    const char* program;     // or nullptr
  };
  // Deny entries follow the same program rule as allow entries. evil.test, with app true, blocks
  // both the default handler and named programs. The global blocked.test entry has no app, so it
  // blocks only the default-handler open, and the same URL with a program still goes through.
  const Case cases[] = {
      {"https://ok.test/", "firefox", "ok", nullptr, "firefox"},
      {"https://ok.test/", {}, "ok", "https://ok.test/", nullptr},
      // Allowed first, then dropped: the default handler gets it.
      {"https://ok.test/", "inAppBrowser", "ok", "https://ok.test/", nullptr},
      {"https://evil.test/x", "firefox", "Not allowed to open url https://evil.test/x with firefox",
       nullptr, nullptr},
      {"https://evil.test/x", {}, "Not allowed to open url https://evil.test/x", nullptr, nullptr},
      {"mailto:a@b.test", "thunderbird", "ok", nullptr, "thunderbird"},
      {"mailto:a@b.test", "evolution", "Not allowed to open url mailto:a@b.test with evolution",
       nullptr, nullptr},
      {"mailto:a@b.test", {}, "Not allowed to open url mailto:a@b.test", nullptr, nullptr},
      {"tel:1", {}, "Not allowed to open url tel:1", nullptr, nullptr},
      // The global scope adds to both lists; its deny entry has no program rule.
      {"sms:1", {}, "ok", "sms:1", nullptr},
      {"https://blocked.test/a",
       {},
       "Not allowed to open url https://blocked.test/a",
       nullptr,
       nullptr},
      {"https://blocked.test/a", "firefox", "ok", nullptr, "firefox"},
  };
  Scoped scoped(granted, global);
  for (const auto& c : cases) {
    Spy spy;
    OpenerPlugin plugin(spy.backends());
    json body = {{"url", c.url}};
    if (c.with) body["with"] = *c.with;
    EXPECT_EQ(scoped.run(plugin, "open_url", body), c.answer) << c.url;
    EXPECT_EQ(spy.handed_off,
              c.handed_off ? std::vector<std::string>{c.handed_off} : std::vector<std::string>{})
        << c.url;
    using Start = std::vector<std::pair<std::string, std::string>>;
    // A started program always receives the URL itself as its argument.
    const Start expected = c.program ? Start{{c.program, c.url}} : Start{};
    EXPECT_EQ(spy.started, expected) << c.url;
  }
}

TEST(OpenUrl, ScopesFollowGrantOrderAndFailuresPassThrough) {
  GrantTable t;
  // Three grants in the order 7, unscoped, 3. The plugin gathers the allow lists of every scoped
  // grant, so mailto (scope 7) and tel (scope 3) both pass; the unscoped grant adds nothing.
  t.allowed["plugin:opener|open_url"] = {scoped_grant(7), scoped_grant({}), scoped_grant(3)};
  t.command_scopes[3] = lists({url_entry("tel:*")});
  t.command_scopes[7] = lists({url_entry("mailto:*")});
  PermissionAuthority authority(t);
  // Asks the authority for the grants matching window "main", webview "main" and a local origin,
  // which is how dispatch would obtain them; all three must come back.
  auto grants = *authority.check_command_access("plugin:opener|open_url", "main", "main",
                                                RequestOrigin::local());
  ASSERT_EQ(grants.size(), 3u);

  Spy spy;
  OpenerPlugin plugin(spy.backends());
  EXPECT_EQ(call(plugin, "open_url", json{{"url", "mailto:x"}}, &authority, grants), "ok");
  EXPECT_EQ(call(plugin, "open_url", json{{"url", "tel:1"}}, &authority, grants), "ok");
  // Without the grants (or the authority) nothing is in scope.
  EXPECT_EQ(call(plugin, "open_url", json{{"url", "tel:1"}}, &authority),
            "Not allowed to open url tel:1");
  EXPECT_EQ(call(plugin, "open_url", json{{"url", "tel:1"}}, nullptr, grants),
            "Not allowed to open url tel:1");

  // Here the URL is in scope and the failure comes from the backend: its text becomes the answer
  // unchanged.
  spy.hand_off_error = "Launcher xdg-open tel:1 failed with 4";
  EXPECT_EQ(call(plugin, "open_url", json{{"url", "tel:1"}}, &authority, grants),
            "Launcher xdg-open tel:1 failed with 4");
}

TEST(OpenUrl, MalformedScopeEntriesFailTheCall) {
  // Any malformed entry fails the whole call with this fixed shape text rather than being skipped.
  // The four cases are a bare string, a wrong key, a non-text url and a numeric app.
  const std::string shape =
      "invalid opener scope entry: expected a map with a \"url\" or a \"path\" text and an "
      "optional \"app\" that is a boolean or a text";
  struct Case {
    ScopeValue entry;
    std::string answer;
  };
  const Case cases[] = {
      {json("https://*"), shape},       {json{{"link", "https://*"}}, shape},
      {json{{"url", 5}}, shape},        {url_entry("https://*", 3), shape},
      {url_entry("https://[z-a]"), ""},  // the glob compiler's own text
  };
  for (const auto& c : cases) {
    Scoped scoped(lists({c.entry}));
    Spy spy;
    OpenerPlugin plugin(spy.backends());
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed parse is not cached as empty
      std::string answer = scoped.run(plugin, "open_url", {{"url", "https://a.test/"}});
      if (c.answer.empty()) {
        EXPECT_FALSE(answer.empty() || answer == "ok" || answer.starts_with("Not allowed"))
            << c.entry.dump() << ": " << answer;
      } else {
        EXPECT_EQ(answer, c.answer) << c.entry.dump();
      }
    }
    // A scope that fails to parse never reaches any backend.
    EXPECT_TRUE(spy.untouched());
  }
}

TEST(OpenerArguments, DecodingTexts) {
  struct Case {
    const char* command;
    Body body;
    const char* answer;
  };
  // Each decoding error names the argument and the command, then the mismatch. A bytes payload is
  // refused as if the key were missing a value. In a sequence, the first wrongly typed element is
  // reported.
  const Case cases[] = {
      {"open_url", json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", json{{"url", nullptr}},
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"open_url", json{{"url", 5}},
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_url", json{{"url", "https://a.test/"}, {"with", true}},
       "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a "
       "string"},
      {"open_url", Bytes{1, 2},
       "invalid args `url` for command `open_url`: command open_url expected a value for key url "
       "but the IPC call used a bytes payload"},
      {"open_path", json::object(),
       "invalid args `path` for command `open_path`: command open_path missing required key path"},
      {"open_path", json{{"path", json::array()}},
       "invalid args `path` for command `open_path`: invalid type: sequence, expected a string"},
      {"reveal_item_in_dir", json::object(),
       "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing "
       "required key paths"},
      {"reveal_item_in_dir", json{{"paths", "/tmp"}},
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", "
       "expected a sequence"},
      {"reveal_item_in_dir", json{{"paths", {"/tmp", 1}}},
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `1`, "
       "expected a string"},
      {"open_in_browser", json::object(), "<not handled>"},
  };
  Scoped scoped(lists(default_urls()));
  for (const auto& c : cases) {
    Spy spy;
    OpenerPlugin plugin(spy.backends());
    EXPECT_EQ(call(plugin, c.command, c.body, &scoped.authority, {scoped_grant(1)}), c.answer)
        << c.command;
    // Decoding fails before any backend is called.
    EXPECT_TRUE(spy.untouched()) << c.command;
  }
}

// reveal_item_in_dir succeeds here with no authority or grants. The path list, relative or empty,
// is passed through unchanged.
TEST(RevealItemInDir, PassesThePathsAndTheAnswer) {
  Spy spy;
  OpenerPlugin plugin(spy.backends());
  EXPECT_EQ(call(plugin, "reveal_item_in_dir", json{{"paths", {"/a", "b"}}}), "ok");
  EXPECT_EQ(call(plugin, "reveal_item_in_dir", json{{"paths", json::array()}}), "ok");
  EXPECT_EQ(spy.revealed,
            (std::vector<std::vector<std::string>>{{"/a", "b"}, std::vector<std::string>{}}));
}

// A directory tree for path tests:
//   docs/a.txt  docs/.hidden  docs/sub/b.txt  docs/link_out -> ../secret.txt
//   docs/dangling -> missing.txt  link_to_a -> docs/a.txt  alias -> docs  secret.txt
class PathScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates a fresh directory per test. canonical resolves any symlink above it so that
    // expected paths match the canonicalised paths the scope check produces.
    char tmpl[] = "/tmp/lumeto-opener-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl).string();
    fs::create_directories(root_ + "/docs/sub");
    for (const char* f : {"docs/a.txt", "docs/.hidden", "docs/sub/b.txt", "secret.txt"}) {
      // Each file gets one byte so that it exists for canonicalisation.
      std::ofstream(root_ + "/" + f) << "x";
    }
    // Relative link targets resolve against the link's own directory: docs/link_out leads to
    // root/secret.txt, and docs/dangling leads to root/docs/missing.txt, which does not exist.
    fs::create_symlink("../secret.txt", root_ + "/docs/link_out");
    fs::create_symlink("missing.txt", root_ + "/docs/dangling");
    fs::create_symlink("docs/a.txt", root_ + "/link_to_a");
    fs::create_directory_symlink("docs", root_ + "/alias");
  }
  // remove_all deletes the symlinks themselves without following them.
  void TearDown() override { fs::remove_all(root_); }

  std::string p(const std::string& rel) const { return root_ + "/" + rel; }

  std::string root_;
};

TEST_F(PathScope, MatchingRules) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // Paths are normalised and resolved before matching: "./", "//" and ".." are removed, and links
  // are judged by their targets. A path that does not exist is still compared. A path with an
  // embedded NUL byte is refused.
  const std::vector<Case> cases = {
      {p("docs/a.txt"), true},
      {p("docs/./a.txt"), true},
      {p("docs//a.txt"), true},
      {p("DOCS/A.TXT"), true},  // missing as written, compared without case
      {p("docs/missing.txt"), true},
      {p("docs/.hidden"), false},    // no wildcard takes a leading dot
      {p("docs/sub/b.txt"), false},  // "*" does not cross "/"
      {p("docs/sub"), true},
      {p("docs/../secret.txt"), false},
      {p("docs/sub/../../secret.txt"), false},
      {p("link_to_a"), true},       // judged by its target
      {p("docs/link_out"), false},  // inside, but points outside
      {p("docs/dangling"), true},   // target relative to the link's directory
      {p("alias/a.txt"), true},
      {p("secret.txt"), false},
      {p("docs/a.txt") + std::string(1, '\0') + "x", false},
      {"docs/a.txt", false},  // relative and missing here
  };
  OpenerScope scope;
  scope.allow.push_back(*parse_scope_entry(path_entry(p("docs/*")), {}));
  for (const auto& c : cases) {
    // path_in_scope returns a Result<bool>. Every case here, including missing, relative and
    // NUL-carrying paths, yields an ok result; only a glob that fails to compile gives an error
    // (see broken below).
    auto r = path_in_scope(scope, c.path, std::nullopt);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(*r, c.allowed) << c.path;
  }

  // Turning off require_literal_leading_dot lets "*" match a leading dot, so docs/.hidden passes
  // the same entry.
  PathMatchOptions dots;
  dots.require_literal_leading_dot = false;
  EXPECT_TRUE(*path_in_scope(scope, p("docs/.hidden"), std::nullopt, dots));
}

TEST_F(PathScope, EntryPatternsDenyListsAndPrograms) {
  // An entry written through the "alias" link also stands for its canonical directory.
  EXPECT_EQ(path_entry_patterns(p("alias/*")),
            (std::vector<std::string>{p("alias/*"), p("docs/*")}));
  EXPECT_EQ(path_entry_patterns(p("docs/./*")), (std::vector<std::string>{p("docs/*")}));
  EXPECT_EQ(path_entry_patterns("/nowhere/x/*"), (std::vector<std::string>{"/nowhere/x/*"}));

  OpenerScope scope;
  scope.allow.push_back(*parse_scope_entry(path_entry(p("alias/*"), "gimp"), {}));
  scope.allow.push_back(*parse_scope_entry(path_entry(p("docs/**")), {}));
  scope.deny.push_back(*parse_scope_entry(path_entry(p("docs/sub/*")), {}));
  struct Case {
    std::string path;
    std::optional<std::string> with;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {p("docs/a.txt"), {}, true},          {p("docs/a.txt"), "gimp", true},
      {p("docs/a.txt"), "vim", false},      {p("docs/sub/b.txt"), {}, false},
      {p("docs/sub/b.txt"), "gimp", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*path_in_scope(scope, c.path, c.with), c.allowed)
        << c.path << " with " << c.with.value_or("-");
  }
  OpenerScope broken;
  // "[docs" leaves a bracket unclosed. parse_scope_entry still accepts it, but matching fails with
  // an error rather than answering false.
  broken.allow.push_back(*parse_scope_entry(path_entry(p("[docs")), {}));
  EXPECT_FALSE(path_in_scope(broken, p("docs/a.txt"), std::nullopt).ok());
}

TEST_F(PathScope, OpenPathCommand) {
  // $HOME expands to root_ through code 21 in the Spy's map. $NOPE and $DESKTOP have no usable
  // mapping. The /etc/hostname case still gets a plain refusal, so an entry whose variable does
  // not resolve does not fail the call.
  Scoped scoped(lists(
      {path_entry("$HOME/docs/*"), path_entry("$NOPE/*", true), path_entry("$DESKTOP/*", true)}));
  struct Case {
    std::string path;
    std::optional<std::string> with;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {p("docs/a.txt"), {}, "ok"},
      {p("docs/a.txt"), "inAppBrowser",
       "Not allowed to open path " + p("docs/a.txt") + " with inAppBrowser"},
      {p("docs/.hidden"), {}, "Not allowed to open path " + p("docs/.hidden")},
      {p("secret.txt"), {}, "Not allowed to open path " + p("secret.txt")},
      {"/etc/hostname", "gedit", "Not allowed to open path /etc/hostname with gedit"},
  };
  for (const auto& c : cases) {
    Spy spy;
    OpenerPlugin plugin(spy.backends({{21, root_}}));
    json body = {{"path", c.path}};
    if (c.with) body["with"] = *c.with;
    EXPECT_EQ(scoped.run(plugin, "open_path", body), c.answer) << c.path;
    EXPECT_EQ(spy.handed_off,
              c.answer == "ok" ? std::vector<std::string>{c.path} : std::vector<std::string>{})
        << c.path;
  }

  // With the leading-dot option off, and a program the entry accepts.
  Scoped programs(lists({path_entry(p("docs/*"), "gimp")}));
  Spy spy;
  OpenerSettings settings;
  settings.require_literal_leading_dot = false;
  OpenerPlugin plugin(spy.backends(), settings);
  EXPECT_EQ(programs.run(plugin, "open_path", {{"path", p("docs/.hidden")}, {"with", "gimp"}}),
            "ok");
  EXPECT_EQ(spy.started,
            (std::vector<std::pair<std::string, std::string>>{{"gimp", p("docs/.hidden")}}));
  // The start error text is returned as the answer unchanged.
  spy.start_error = "No such file or directory";
  EXPECT_EQ(programs.run(plugin, "open_path", {{"path", p("docs/a.txt")}, {"with", "gimp"}}),
            "No such file or directory");

  Scoped broken(lists({path_entry(p("[docs"))}));
  // The same plugin under a scope whose glob does not compile answers an error text, not a
  // refusal.
  std::string answer = broken.run(plugin, "open_path", {{"path", p("docs/a.txt")}});
  EXPECT_FALSE(answer == "ok" || answer.starts_with("Not allowed")) << answer;
}

TEST(PathVariables, Expansion) {
  PathVariableLookup lookup = [](std::string_view name) -> Result<std::string> {
    if (name == "HOME") return std::string("/home/ana");
    return error("unknown");
  };
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // Only a leading $NAME that ends the text or is followed by "/" is expanded. "$HOMES" is a
  // different name that the lookup rejects, giving nullopt. A "$" later in the path and relative
  // paths pass through untouched.
  const Case cases[] = {
      {"$HOME/docs/*", "/home/ana/docs/*"}, {"$HOME", "/home/ana"},
      {"$HOMES/x", std::nullopt},           {"$TEMP/x", std::nullopt},
      {"/plain/$HOME", "/plain/$HOME"},     {"relative/x", "relative/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_path_variable(c.in, lookup), c.out) << c.in;
  // Name-to-code lookup is case-sensitive: "home" has no code.
  EXPECT_EQ(settings::base_directory_code("HOME"), std::optional<std::uint64_t>(21));
  EXPECT_EQ(settings::base_directory_code("APPDATA"), std::optional<std::uint64_t>(14));
  EXPECT_EQ(settings::base_directory_code("home"), std::nullopt);
}

TEST(OpenerDispatch, RefusedInTheCompiledBuildAndScopedUnderTestGrants) {
  Spy spy;
  OpenerPlugin plugin(spy.backends());
  // Dispatches a full bridge request from window and webview "main". The request carries the same
  // invoke key as the environment, and find_plugin resolves only "opener".
  auto run = [&](const PermissionAuthority& authority, const char* page) {
    DispatchEnvironment env;
    env.invoke_key = "key";
    env.authority = &authority;
    env.find_plugin = [&](std::string_view n) -> Plugin* {
      return n == "opener" ? &plugin : nullptr;
    };
    BridgeRequest r;
    r.command = "plugin:opener|open_url";
    r.page_url = page;
    r.invoke_key = "key";
    r.body = json{{"url", "https://outside.test/"}};
    std::string answer;
    dispatch_command(env, WebviewLabels{"main", "main"}, std::move(r),
                     [&](const std::string&, BridgeResponse resp, std::uint32_t, std::uint32_t) {
                       answer = resp.kind == BridgeResponse::Kind::kError
                                    ? resp.error.get<std::string>()
                                    : resp.json;
                     });
    return answer;
  };
  // The compiled grant table holds no opener command, so both the local page and the remote page
  // get the ACL refusal and the plugin is never reached.
  const PermissionAuthority compiled = PermissionAuthority::compiled();
  for (const char* page : {"lumeto://localhost/index.html", "https://lumeto.es/dashboard/"}) {
    EXPECT_EQ(run(compiled, page), "Command plugin:opener|open_url not allowed by ACL") << page;
  }
  EXPECT_TRUE(spy.untouched());

  // The dispatcher hands the plugin the call's grants and the authority holding their scopes.
  Scoped scoped(lists(default_urls()));
  // run returns the raw response body, so success shows as "null" here rather than call's "ok".
  EXPECT_EQ(run(scoped.authority, "lumeto://localhost/index.html"), "null");
  EXPECT_EQ(spy.handed_off, std::vector<std::string>{"https://outside.test/"});
}

}  // namespace
}  // namespace lumeto::bridge
