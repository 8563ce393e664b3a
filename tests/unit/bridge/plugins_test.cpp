/*
 * Drives AppPlugin and PathPlugin through their command entry point and checks each answer, and
 * tests the free path helpers directly. The call helper builds an Invocation whose respond
 * callback captures the one BridgeResponse. Each expectation then compares a (success, JSON value)
 * pair, or nullopt when handle_command reports the command as not its own. Argument errors are
 * pinned by their exact text, which names the argument, the command and the reason.
 */
#include <gtest/gtest.h>

#include "bridge/plugins/app_plugin.hpp"
#include "bridge/plugins/path_plugin.hpp"

namespace lumeto::bridge {
namespace {

// Runs one command on a plugin; the answer as (ok, JSON value) or nullopt when not handled.
std::optional<std::pair<bool, nlohmann::json>> call(Plugin& plugin, std::string command,
                                                    Body body = nlohmann::json::object()) {
  std::optional<BridgeResponse> got;
  Invocation inv;
  inv.command = std::move(command);
  inv.request.body = std::move(body);
  // Records the answer and flags a second call, so a plugin that responds twice fails the test
  // instead of silently overwriting the first answer.
  inv.respond = [&](BridgeResponse r) {
    EXPECT_FALSE(got.has_value()) << "answered twice";
    got = std::move(r);
  };
  // A false return means the plugin did not take the command, and then it must not have responded
  // either.
  if (!plugin.handle_command(inv)) {
    EXPECT_FALSE(got.has_value());
    return std::nullopt;
  }
  EXPECT_TRUE(got.has_value());
  // Errors keep their JSON value as given; successes carry serialized JSON text, which is parsed
  // back so both kinds compare as JSON values.
  if (got->kind == BridgeResponse::Kind::kError) return std::make_pair(false, got->error);
  return std::make_pair(true, nlohmann::json::parse(got->json));
}

using J = nlohmann::json;
using Answer = std::optional<std::pair<bool, J>>;
// Builds an expected answer in the same shape that call returns; fail below wraps the message as a
// JSON string.
Answer ok(J v) {
  return std::make_pair(true, std::move(v));
}
Answer fail(std::string t) {
  return std::make_pair(false, J(std::move(t)));
}

TEST(AppPlugin, Commands) {
  // The last field is the bundle type: left empty here, it is answered as JSON null, while the
  // typed plugin further down answers it as a string.
  AppPlugin app({"Lumeto Pro Desktop", "0.2.0", "es.lumeto.desktop", "1.4.0", std::nullopt});
  EXPECT_EQ(call(app, "version"), ok("0.2.0"));
  EXPECT_EQ(call(app, "name"), ok("Lumeto Pro Desktop"));
  EXPECT_EQ(call(app, "identifier"), ok("es.lumeto.desktop"));
  EXPECT_EQ(call(app, "shell_version"), ok("1.4.0"));
  EXPECT_EQ(call(app, "bundle_type"), ok(nullptr));
  EXPECT_EQ(call(app, "supports_multiple_windows"), ok(true));
  // AppPlugin does not take "exit", so call yields nullopt rather than an error.
  EXPECT_EQ(call(app, "exit"), std::nullopt);

  // register_listener reads the id from "handler", but remove_listener reads it from "channelId";
  // after removal no listener is left for "back".
  EXPECT_EQ(call(app, "register_listener", J{{"event", "back"}, {"handler", 7}}), ok(nullptr));
  EXPECT_EQ(app.listeners("back"), (std::set<std::uint64_t>{7}));
  EXPECT_EQ(call(app, "remove_listener", J{{"event", "back"}, {"channelId", 7}}), ok(nullptr));
  EXPECT_TRUE(app.listeners("back").empty());
  EXPECT_EQ(call(app, "register_listener", J{{"handler", 7}}),
            fail("invalid args `event` for command `register_listener`: command "
                 "register_listener missing required key event"));
  // A bytes payload is refused for any keyed argument, and the message names the payload kind.
  EXPECT_EQ(call(app, "register_listener", Bytes{1}),
            fail("invalid args `event` for command `register_listener`: command "
                 "register_listener expected a value for key event but the IPC call used a "
                 "bytes payload"));
  EXPECT_EQ(call(app, "register_listener", J{{"event", 5}, {"handler", 7}}),
            fail("invalid args `event` for command `register_listener`: invalid type: integer "
                 "`5`, expected a string"));

  AppPlugin typed({"n", "v", "i", "s", std::string("appimage")});
  EXPECT_EQ(call(typed, "bundle_type"), ok("appimage"));
}

TEST(PathHelpers, Table) {
  struct Case {
    const char* input;
    const char* normalized;
    const char* dirname;
  };
  // normalize_path collapses doubled slashes and resolves "." and "..", keeps ".." that climbs
  // above a relative start but drops it above "/", and keeps a trailing slash ("a/../" gives
  // "./"). path_dirname does not normalize: it cuts the raw text at the last separator, so
  // "//a//b/" gives "//a".
  const Case cases[] = {
      {"", ".", "."},
      {"/", "/", "/"},
      {"//a//b/", "/a/b/", "//a"},
      {"a/./b/../c", "a/c", "a/./b/.."},
      {"../../a", "../../a", "../.."},
      {"/../a", "/a", "/.."},
      {"a/..", ".", "a"},
      {"a/../", "./", "a"},
      {"file.txt", "file.txt", "."},
      {"/file.txt", "/file.txt", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_path(c.input), c.normalized) << c.input;
    EXPECT_EQ(path_dirname(c.input), c.dirname) << c.input;
  }
  // Parts are joined with "/" and then normalized, so an absolute part does not restart the path:
  // "a" + "/b" + "../c" becomes "a//b/../c", which normalizes to "a/c". Empty parts are skipped
  // and no parts gives ".".
  EXPECT_EQ(join_paths({"a", "", "/b", "../c"}), "a/c");
  EXPECT_EQ(join_paths({}), ".");
  // Unlike join, resolve restarts at an absolute part ("/b" discards "a"), drops the trailing
  // slash, puts a relative result under the working directory, and returns the working directory
  // when given no parts.
  EXPECT_EQ(resolve_paths({"a", "/b", "c/"}, "/cwd"), "/b/c");
  EXPECT_EQ(resolve_paths({"x/../y"}, "/cwd"), "/cwd/y");
  EXPECT_EQ(resolve_paths({}, "/cwd"), "/cwd");
  EXPECT_EQ(*path_basename("/a/b.txt"), "b.txt");
  // A trailing slash is ignored before the suffix is stripped, but a suffix equal to the whole
  // name is kept, and "/" has no basename at all.
  EXPECT_EQ(*path_basename("/a/b.txt/", ".txt"), "b");
  EXPECT_EQ(*path_basename(".txt", ".txt"), ".txt");
  EXPECT_FALSE(path_basename("/").ok());
  // The extension comes back without its dot and only from the last dot; a name starting with its
  // only dot, or having no dot, fails.
  EXPECT_EQ(*path_extname("a/b.tar.gz"), "gz");
  EXPECT_FALSE(path_extname("a/.bashrc").ok());
  EXPECT_FALSE(path_extname("a/b").ok());
}

TEST(PathPlugin, Commands) {
  // The first callback maps a directory number to its base path and fails for any other number;
  // the second supplies the working directory that "resolve" starts from.
  PathPlugin path(
      [](std::uint64_t dir) -> Result<std::string> {
        if (dir == 14) return std::string("/home/u/.local/share/es.lumeto.desktop");
        return error("unknown path");
      },
      [] { return std::string("/work"); });
  // An optional "path" is appended and normalized; an unknown directory passes the callback's
  // error text through unchanged.
  EXPECT_EQ(call(path, "resolve_directory", J{{"directory", 14}, {"path", "x/../y"}}),
            ok("/home/u/.local/share/es.lumeto.desktop/y"));
  EXPECT_EQ(call(path, "resolve_directory", J{{"directory", 14}}),
            ok("/home/u/.local/share/es.lumeto.desktop"));
  EXPECT_EQ(call(path, "resolve_directory", J{{"directory", 3}}), fail("unknown path"));
  EXPECT_EQ(call(path, "resolve", J{{"paths", {"a", "b"}}}), ok("/work/a/b"));
  EXPECT_EQ(call(path, "join", J{{"paths", {"a", "b"}}}), ok("a/b"));
  EXPECT_EQ(call(path, "normalize", J{{"path", "a//b/."}}), ok("a/b"));
  EXPECT_EQ(call(path, "dirname", J{{"path", "/a/b"}}), ok("/a"));
  EXPECT_EQ(call(path, "extname", J{{"path", "x.png"}}), ok("png"));
  EXPECT_EQ(call(path, "extname", J{{"path", "x"}}),
            fail("Couldn't get the extension of the file"));
  EXPECT_EQ(call(path, "basename", J{{"path", "/x/y.png"}, {"ext", ".png"}}), ok("y"));
  EXPECT_EQ(call(path, "is_absolute", J{{"path", "/x"}}), ok(true));
  EXPECT_EQ(call(path, "is_absolute", J{{"path", "x"}}), ok(false));
  // Arguments are type-checked against what the command expects, so a string given where a list is
  // needed fails with both types named.
  EXPECT_EQ(call(path, "join", J{{"paths", "a"}}),
            fail("invalid args `paths` for command `join`: invalid type: string \"a\", expected "
                 "a sequence"));
  EXPECT_EQ(call(path, "normalize"),
            fail("invalid args `path` for command `normalize`: command normalize missing "
                 "required key path"));
  EXPECT_EQ(call(path, "nope"), std::nullopt);
  // Only checks that the page script sets the separator to "/".
  EXPECT_NE(path.page_script().find("sep: '/'"), std::string::npos);
}

}  // namespace
}  // namespace lumeto::bridge
