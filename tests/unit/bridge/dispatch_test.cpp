/*
 * Exercises the bridge dispatcher against two stub plugins and the real channel plugin.
 * admit_request gives a verdict before any body is read, using the window label, invoke key,
 * command key and page URL. run_admitted runs a request under an admission already taken, and
 * dispatch_command does both steps and hands each answer to a reply callback. The fixture wires a
 * DispatchEnvironment whose find_plugin resolves three plugin names, so every case passes through
 * the compiled permission authority. Smaller tables cover channel queue ownership by document,
 * per-document wrong-key warnings, origin classification and command key splitting.
 */
#include "bridge/dispatch.hpp"

#include <gtest/gtest.h>

#include <map>

#include "bridge/channel.hpp"
#include "bridge/plugin.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

// Twenty characters; run() sends it by default, so only tests that pass another key reach the
// wrong-key path.
constexpr const char* kKey = "0123456789abcdefghij";

// A plugin that answers a fixed set of commands with their own name.
class EchoPlugin : public Plugin {
 public:
  EchoPlugin(std::string name, std::vector<std::string> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string_view name() const override { return name_; }
  // Claims a command only when it is in the list, answering with the bare command name as a JSON
  // value and recording the window label; returning false lets the dispatcher produce its
  // not-found text.
  bool handle_command(Invocation& inv) override {
    for (const auto& c : commands_) {
      if (c == inv.command) {
        seen_window = inv.window_label;
        inv.respond(BridgeResponse::ok_value(inv.command));
        return true;
      }
    }
    return false;
  }
  // Public so a test can read which window label reached the plugin; it is overwritten on each
  // match and never cleared.
  std::string seen_window;

 private:
  std::string name_;
  std::vector<std::string> commands_;
};

// One captured reply: the command key echoed back, the response, and the two ids, which run()
// always sets to 11 and 22 so each case can check they pass through unchanged.
struct Answer {
  std::string command;
  BridgeResponse response;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

class DispatchTest : public ::testing::Test {
 protected:
  // The app stub claims only version and the window stub only internal_toggle_maximize. queue_ is
  // declared before channel_, so it is constructed before channel_ is built from it; entries
  // pushed into queue_ become fetchable through plugin:__channel__|fetch.
  DispatchTest()
      : authority_(PermissionAuthority::compiled()),
        app_("app", {"version"}),
        window_("window", {"internal_toggle_maximize"}),
        channel_(queue_) {
    env_.invoke_key = kKey;
    env_.authority = &authority_;
    // Any other name yields nullptr, which the dispatcher reports as plugin <name> not found, as
    // the tray case shows.
    env_.find_plugin = [this](std::string_view name) -> Plugin* {
      if (name == "app") return &app_;
      if (name == "window") return &window_;
      if (name == settings::kChannelPluginName) return &channel_;
      return nullptr;
    };
  }

  // Builds a request with ids 11 and 22 and collects the answers given while dispatch_command
  // runs. An empty result means the request was dropped, as happens with a wrong invoke key.
  std::vector<Answer> run(std::string command, std::string page_url, std::string window = "main",
                          std::string invoke_key = kKey, HeaderMap headers = {},
                          std::string webview = "main", DocumentNumber document = {}) {
    BridgeRequest r;
    r.command = std::move(command);
    r.callback = 11;
    r.error = 22;
    r.page_url = std::move(page_url);
    r.invoke_key = std::move(invoke_key);
    r.headers = std::move(headers);
    std::vector<Answer> answers;
    // The callback writes into a local vector, so only answers given before this call returns are
    // captured.
    dispatch_command(
        env_, WebviewLabels{window, webview, document}, std::move(r),
        [&](const std::string& cmd, BridgeResponse resp, std::uint32_t cb, std::uint32_t err) {
          answers.push_back({cmd, std::move(resp), cb, err});
        });
    return answers;
  }

  // Built from the compiled permissions; every case in the tables is checked against this one
  // table.
  PermissionAuthority authority_;
  EchoPlugin app_;
  EchoPlugin window_;
  ChannelQueue queue_;
  ChannelPlugin channel_;
  // Holds a pointer to authority_ and a lambda capturing this, so it refers to this fixture
  // instance only.
  DispatchEnvironment env_;
};

// A localhost page on the app's own scheme, which the tables treat as local; the https page below
// is treated as remote.
constexpr const char* kLocalPage = "lumeto://localhost/index.html";
constexpr const char* kRemotePage = "https://lumeto.es/dashboard/";

TEST_F(DispatchTest, AnswersAndRefusals) {
  struct Case {
    const char* key;
    const char* page;
    const char* window;
    bool ok;
    const char* text;  // success value or failure text
  };
  // The expectations fix the order of checks. A command outside the permissions is refused by ACL
  // before routing, so app|nonexistent never reaches the plugin. app|name is permitted but
  // unclaimed and falls through to Command name not found. A missing plugin gives plugin tray not
  // found only because tray is permitted locally. Unprefixed my_command is refused from the remote
  // page but routed locally, and a bare plugin:app is refused everywhere.
  const Case cases[] = {
      {"plugin:app|version", kLocalPage, "main", true, "version"},
      {"plugin:app|version", kRemotePage, "main", false,
       "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", kLocalPage, "second", false,
       "Command plugin:app|version not allowed by ACL"},
      {"plugin:window|start_dragging", kLocalPage, "main", false,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|internal_toggle_maximize", kLocalPage, "main", true,
       "internal_toggle_maximize"},
      {"plugin:opener|open_url", kLocalPage, "main", false,
       "Command plugin:opener|open_url not allowed by ACL"},
      {"plugin:opener|open_url", kRemotePage, "main", false,
       "Command plugin:opener|open_url not allowed by ACL"},
      {"plugin:tray|new", kLocalPage, "main", false, "plugin tray not found"},
      {"plugin:app|name", kLocalPage, "main", false, "Command name not found"},
      {"plugin:app|nonexistent", kLocalPage, "main", false,
       "Command plugin:app|nonexistent not allowed by ACL"},
      {"my_command", kLocalPage, "main", false, "Command my_command not found"},
      {"my_command", kRemotePage, "main", false, "Command my_command not allowed by ACL"},
      {"plugin:app", kLocalPage, "main", false, "Command plugin:app not allowed by ACL"},
      {"plugin:app", kRemotePage, "main", false, "Command plugin:app not allowed by ACL"},
      // Exempt from the check from any page; with no header the channel says so.
      {"plugin:__channel__|fetch", kRemotePage, "main", false, "missing channel id header"},
      {"plugin:__channel__|fetch", kLocalPage, "other", false, "missing channel id header"},
  };
  for (const auto& c : cases) {
    // The verdict taken before a body is read refuses with the same text, or lets it through.
    Admission admitted = admit_request(env_, WebviewLabels{c.window, "main"}, kKey, c.key, c.page);
    // Anything not refused must be kAccepted, including requests that still fail later, such as
    // my_command locally or a channel fetch without its header.
    if (admitted.verdict == Admission::Verdict::kRefused) {
      EXPECT_FALSE(c.ok) << c.key;
      EXPECT_EQ(admitted.refusal, c.text) << c.key;
    } else {
      EXPECT_EQ(admitted.verdict, Admission::Verdict::kAccepted) << c.key;
    }
    // A wrong key outranks every other verdict, so even commands that would be refused or not
    // found report kWrongKey.
    EXPECT_EQ(admit_request(env_, WebviewLabels{c.window, "main"}, "wrong", c.key, c.page).verdict,
              Admission::Verdict::kWrongKey);
    // Each request gets exactly one answer, whether it succeeded or failed, with both ids passed
    // through.
    auto answers = run(c.key, c.page, c.window);
    ASSERT_EQ(answers.size(), 1u) << c.key;
    const Answer& a = answers[0];
    EXPECT_EQ(a.command, c.key);
    EXPECT_EQ(a.callback, 11u);
    EXPECT_EQ(a.error, 22u);
    if (c.ok) {
      ASSERT_EQ(a.response.kind, BridgeResponse::Kind::kJson) << c.key;
      // A success is compared as JSON text because ok_value serialises the echoed name; a failure
      // holds its text as a JSON string value.
      EXPECT_EQ(a.response.json, nlohmann::json(c.text).dump()) << c.key;
    } else {
      ASSERT_EQ(a.response.kind, BridgeResponse::Kind::kError) << c.key;
      EXPECT_EQ(a.response.error, nlohmann::json(c.text)) << c.key;
    }
  }
}

TEST_F(DispatchTest, AnAdmissionRunsOnlyTheRequestItWasTakenFor) {
  // The scheme admits a request from its headers and runs it once its body is read, without
  // checking it again: what was admitted must be what runs.
  struct Case {
    const char* admitted_key;
    const char* admitted_page;
    const char* admitted_with;  // the invoke key of the admission
    const char* key;            // the request then run
    const char* page;
    bool ok;
    const char* text;
  };
  // Case two shows an admission for app|version gives no cover to a different command, and case
  // three shows a page change between admission and run is caught. The last case shows an
  // admission taken with the wrong key refuses the run with the ACL text, even though the run
  // itself carries the right key.
  const Case cases[] = {
      {"plugin:app|version", kLocalPage, kKey, "plugin:app|version", kLocalPage, true, "version"},
      {"plugin:app|version", kLocalPage, kKey, "plugin:window|internal_toggle_maximize", kLocalPage,
       false, "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {"plugin:app|version", kLocalPage, kKey, "plugin:app|version", kRemotePage, false,
       "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", kRemotePage, kKey, "plugin:app|version", kRemotePage, false,
       "Command plugin:app|version not allowed by ACL"},
      {"my_command", kLocalPage, kKey, "my_command", kLocalPage, false,
       "Command my_command not found"},
      {"plugin:app|version", kLocalPage, "wrong", "plugin:app|version", kLocalPage, false,
       "Command plugin:app|version not allowed by ACL"},
  };
  for (const auto& c : cases) {
    // Both labels stay fixed so only the command, page and admission key vary.
    const WebviewLabels labels{"main", "main"};
    Admission admission =
        admit_request(env_, labels, c.admitted_with, c.admitted_key, c.admitted_page);
    BridgeRequest r;
    r.command = c.key;
    r.callback = 11;
    r.error = 22;
    r.page_url = c.page;
    // The run always carries the right key; only the admission's key differs between cases.
    r.invoke_key = kKey;
    std::vector<Answer> answers;
    // Consumes the admission and answers exactly once per case.
    run_admitted(
        env_, labels, std::move(r), std::move(admission),
        [&](const std::string& cmd, BridgeResponse resp, std::uint32_t cb, std::uint32_t err) {
          answers.push_back({cmd, std::move(resp), cb, err});
        });
    ASSERT_EQ(answers.size(), 1u) << c.key;
    EXPECT_EQ(answers[0].command, c.key);
    EXPECT_EQ(answers[0].callback, 11u);
    EXPECT_EQ(answers[0].error, 22u);
    if (c.ok) {
      ASSERT_EQ(answers[0].response.kind, BridgeResponse::Kind::kJson) << c.key;
      EXPECT_EQ(answers[0].response.json, nlohmann::json(c.text).dump()) << c.key;
    } else {
      ASSERT_EQ(answers[0].response.kind, BridgeResponse::Kind::kError) << c.key;
      EXPECT_EQ(answers[0].response.error, nlohmann::json(c.text)) << c.key;
    }
  }
}

TEST_F(DispatchTest, WrongInvokeKeyIsDroppedAndReported) {
  // The application reports through its own reporter (one line per document, see
  // WrongKeyWarnings and e2e.bridge); the dispatcher itself prints nothing then.
  int reports = 0;
  // Counts reports instead of printing; each wrong key must raise the count by exactly one.
  env_.report_wrong_key = [&] { ++reports; };
  int expected = 0;
  // Last character changed, one character short, and empty: each must be dropped with no answer.
  for (std::string key :
       {std::string("0123456789abcdefghiJ"), std::string("0123456789abcdefghi"), std::string()}) {
    ::testing::internal::CaptureStderr();
    auto answers = run("plugin:app|version", kLocalPage, "main", key);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answers.empty()) << key;
    EXPECT_EQ(reports, ++expected) << key;
    // With a reporter set, the dispatcher writes nothing to stderr.
    EXPECT_EQ(err, "") << key;
  }
  // The right key is not reported.
  EXPECT_EQ(run("plugin:app|version", kLocalPage).size(), 1u);
  EXPECT_EQ(reports, expected);

  // Without a reporter: one anonymous line per request, naming neither key.
  env_.report_wrong_key = nullptr;
  for (std::string key :
       {std::string("0123456789abcdefghiJ"), std::string("0123456789abcdefghi"), std::string()}) {
    ::testing::internal::CaptureStderr();
    auto answers = run("plugin:app|version", kLocalPage, "main", key);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answers.empty()) << key;
    // Exactly one line per request.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find(kKey), std::string::npos);
    // The empty key is skipped because find of an empty string always matches at position zero.
    if (!key.empty()) {
      EXPECT_EQ(err.find(key), std::string::npos);
    }
  }
}

// A faulty plugin: "version" answers twice; "name" keeps the responder without answering until
// it is told to let go.
class CarelessPlugin : public Plugin {
 public:
  // Uses the app name so find_plugin can return it in place of the echo stub.
  std::string_view name() const override { return "app"; }
  bool handle_command(Invocation& inv) override {
    if (inv.command == "version") {
      inv.respond(BridgeResponse::ok_value("first"));
      // The dispatcher must ignore this second answer; the test expects only first.
      inv.respond(BridgeResponse::ok_value("second"));
      return true;
    }
    if (inv.command == "name") {
      // Without keep, no copy of the responder outlives the call, and the test expects the
      // did-not-answer error as soon as the call returns.
      if (keep) kept = inv.respond;
      return true;
    }
    return false;
  }
  bool keep = false;
  // While this copy holds the responder, the fallback answer is postponed; assigning nullptr
  // releases it.
  std::function<void(BridgeResponse)> kept;
};

TEST_F(DispatchTest, EveryCallIsAnsweredExactlyOnce) {
  CarelessPlugin careless;
  // Only app resolves, and it resolves to the faulty plugin.
  env_.find_plugin = [&](std::string_view name) -> Plugin* {
    return name == "app" ? &careless : nullptr;
  };
  auto twice = run("plugin:app|version", kLocalPage);
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].response.json, nlohmann::json("first").dump());

  // Dropped during the call: answered as soon as the call returns.
  auto dropped = run("plugin:app|name", kLocalPage);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].command, "plugin:app|name");
  EXPECT_EQ(dropped[0].callback, 11u);
  EXPECT_EQ(dropped[0].error, 22u);
  EXPECT_EQ(dropped[0].response.kind, BridgeResponse::Kind::kError);
  EXPECT_EQ(dropped[0].response.error, nlohmann::json("Command name did not answer"));

  // Kept past the call: answered when the last copy goes away, and only then.
  careless.keep = true;
  std::vector<Answer> late;
  BridgeRequest r;
  r.command = "plugin:app|name";
  r.page_url = kLocalPage;
  r.invoke_key = kKey;
  // Called directly because the answer arrives after dispatch_command returns, so the vector the
  // callback writes to must still exist then. The ids are left at their defaults here.
  dispatch_command(
      env_, WebviewLabels{"main", "main", DocumentNumber{}}, std::move(r),
      [&](const std::string& cmd, BridgeResponse resp, std::uint32_t cb, std::uint32_t err) {
        late.push_back({cmd, std::move(resp), cb, err});
      });
  EXPECT_TRUE(late.empty());
  // Releasing the last copy of the responder triggers the single fallback answer.
  careless.kept = nullptr;
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].response.error, nlohmann::json("Command name did not answer"));

  // An unknown command is answered once, with the routing text only.
  auto unknown = run("plugin:app|identifier", kLocalPage);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].response.error, nlohmann::json("Command identifier not found"));
}

TEST_F(DispatchTest, ChannelFetchHandsOverAndRemovesTheBody) {
  // The stored bytes belong to document 4 of the main web view, and a fetch must match both the
  // view and the document.
  std::uint64_t id =
      queue_.push(BridgeResponse::ok_bytes({1, 2, 3}), DocumentRef{"main", DocumentNumber{4}});
  // Neither another web view nor a later document of the same view may take it.
  for (const auto& [webview, document] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"side", 4}, {"main", 5}, {"main", 3}}) {
    // The window label stays main; only the web view label and document number vary.
    auto stolen =
        run("plugin:__channel__|fetch", kLocalPage, "main", kKey,
            {{"Lumeto-Channel-Id", std::to_string(id)}}, webview, DocumentNumber{document});
    ASSERT_EQ(stolen.size(), 1u);
    EXPECT_EQ(stolen[0].response.error, nlohmann::json("data not found")) << webview << document;
  }
  // From the remote page with a lower-case header name: the fetch is exempt from the page check,
  // and the header name is matched without regard to case.
  auto first = run("plugin:__channel__|fetch", kRemotePage, "main", kKey,
                   {{"lumeto-channel-id", std::to_string(id)}}, "main", DocumentNumber{4});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].response.kind, BridgeResponse::Kind::kBytes);
  EXPECT_EQ(first[0].response.bytes, (Bytes{1, 2, 3}));
  // A successful take removes the entry, so a second fetch finds nothing.
  auto again = run("plugin:__channel__|fetch", kRemotePage, "main", kKey,
                   {{"Lumeto-Channel-Id", std::to_string(id)}}, "main", DocumentNumber{4});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].response.error, nlohmann::json("data not found"));
  // A non-numeric id gets the same not-found text as an id that was never queued.
  auto junk =
      run("plugin:__channel__|fetch", kLocalPage, "main", kKey, {{"Lumeto-Channel-Id", "x1"}});
  EXPECT_EQ(junk[0].response.error, nlohmann::json("data not found"));
}

TEST(ChannelQueue, ANewDocumentDropsItsViewsEntries) {
  ChannelQueue queue;
  const std::uint64_t old_page =
      queue.push(BridgeResponse::ok_json("[1]"), DocumentRef{"main", DocumentNumber{1}});
  const std::uint64_t other_view =
      queue.push(BridgeResponse::ok_json("[2]"), DocumentRef{"side", DocumentNumber{1}});
  // Removes main's entry and leaves side's, so only one entry remains.
  queue.drop_webview("main");
  EXPECT_EQ(queue.size(), 1u);
  // The removed id cannot be taken even with its original document reference.
  EXPECT_FALSE(queue.take(old_page, DocumentRef{"main", DocumentNumber{1}}));
  EXPECT_TRUE(queue.take(other_view, DocumentRef{"side", DocumentNumber{1}}));
}

TEST(WrongKeyWarnings, OnePerDocument) {
  WrongKeyWarnings warnings;
  const DocumentRef first{"main", DocumentNumber{1}};
  // first returns true only the first time it sees a given DocumentRef.
  EXPECT_TRUE(warnings.first(first));
  EXPECT_FALSE(warnings.first(first));
  // Views are tracked separately, so side's document 1 is new even though main's document 1 was
  // already seen.
  EXPECT_TRUE(warnings.first({"side", DocumentNumber{1}}));
  const DocumentRef next{"main", DocumentNumber{2}};
  // A new document of the same view warns again.
  EXPECT_TRUE(warnings.first(next));
  EXPECT_FALSE(warnings.first(next));
  EXPECT_FALSE(warnings.first(first));  // a late request of the old document: said already
}

TEST(DecideOrigin, Table) {
  struct Case {
    const char* url;
    std::vector<std::string> schemes;
    bool local;
  };
  // Local means the app scheme with host exactly localhost, ignoring case, port, user info, path,
  // query and fragment. A look-alike host, another scheme, the scheme text inside a path, a
  // missing double slash, the literal null and an empty string are all remote. A scheme passed in
  // the list counts as local whatever its host.
  const Case cases[] = {
      {"lumeto://localhost", {}, true},
      {"lumeto://localhost/", {}, true},
      {"lumeto://localhost/index.html?x=1#y", {}, true},
      {"lumeto://localhost:8080/", {}, true},
      {"lumeto://user@localhost/", {}, true},
      {"LUMETO://LOCALHOST/", {}, true},
      {"lumeto://localhost.evil.es/", {}, false},
      {"lumeto://evil/", {}, false},
      {"https://localhost/", {}, false},
      {"http://localhost/", {}, false},
      {"https://lumeto.es/dashboard/", {}, false},
      {"https://lumeto.es/lumeto://localhost", {}, false},
      {"lumeto:localhost", {}, false},
      {"null", {}, false},
      {"", {}, false},
      {"custom://anything/", {"custom"}, true},
      {"custom://anything/", {"other"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_origin(c.url, c.schemes).is_local(), c.local) << c.url;
  }
  // The decision keeps the URL exactly as it was given.
  EXPECT_EQ(decide_origin("https://lumeto.es/", {}).url, "https://lumeto.es/");
}

TEST(SplitCommandKey, Table) {
  struct Case {
    const char* key;
    bool is_plugin;
    const char* plugin;
    const char* command;
  };
  // Only the exact lower-case plugin: prefix marks a plugin key. The plugin name runs to the first
  // bar and the command to the next one, so a|b|c drops c. A missing or empty command gives an
  // empty string, and a non-plugin key keeps its whole text as the command.
  const Case cases[] = {
      {"plugin:app|version", true, "app", "version"},
      {"plugin:app", true, "app", ""},
      {"plugin:app|", true, "app", ""},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin:|x", true, "", "x"},
      {"version", false, "", "version"},
      {"Plugin:app|version", false, "", "Plugin:app|version"},
  };
  for (const auto& c : cases) {
    CommandTarget t = split_command_key(c.key);
    EXPECT_EQ(t.is_plugin, c.is_plugin) << c.key;
    EXPECT_EQ(t.plugin, c.plugin) << c.key;
    EXPECT_EQ(t.command, c.command) << c.key;
  }
}

}  // namespace
}  // namespace lumeto::bridge
