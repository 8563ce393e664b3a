/*
 * Tests dispatching a bridge invocation through a static table of command rows for a toy plugin
 * whose nodes are shapes. run_command finds the row by command name and checks the row's declared
 * arguments. For node rows it first resolves the node through the plugin's lookup with the row's
 * kind mask. It then runs the handler on the caller or passes it to a main-thread runner, and the
 * response reaches the invocation's respond callback. The plugin records which handlers ran and
 * which masks lookup received, so each case can check both the answer and the side effects.
 */
#include "bridge/command_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

// Values travel as the integers 0, 1 and 2 in the shape argument, and lookup casts them back.
enum class Shape { kRound, kSquare, kFlat };

// A plugin whose nodes are shapes, looked up from the `shape` argument.
struct Shapes {
  // Names of the handlers that actually ran, in order. When dispatch refuses before the handler,
  // it stays empty.
  std::vector<std::string> log;
  // Records the kind masks passed to lookup. It is mutable because lookup is const.
  mutable std::vector<KindMask> looked_up;

  // Responds through the invocation itself rather than by returning a value.
  void answers(Invocation& inv) {
    log.push_back("answers");
    answer(inv, J("later"));
  }
  Result<J> query(const Invocation&) {
    log.push_back("query");
    return J(1);
  }
  Result<J> fails(const Invocation&) { return error("no"); }
  void node_answers(Invocation& inv, const Shape& shape) {
    log.push_back("node_answers");
    answer(inv, J(static_cast<int>(shape)));
  }
  Result<J> node_query(const Invocation&, const Shape& shape) {
    log.push_back("node_query");
    return J(static_cast<int>(shape));
  }
  // Reads what its row declares; the dispatch has checked it already.
  Result<J> decodes(const Invocation& inv) {
    log.push_back("decodes");
    auto name = args::required<std::string>(inv, "name");
    auto count = args::optional<std::uint64_t>(inv, "count");
    if (!name || !count) return error("read failed after the check");
    // A null count reads as an empty optional and gives absent. A present count gives the pair
    // name, count, for example ["a",3].
    return J{*name, *count ? J(**count) : J("absent")};
  }
  // Takes any value: the dispatch checks only that it is there.
  Result<J> holds(const Invocation& inv) {
    log.push_back("holds");
    return args::required<J>(inv, "value");
  }
  Result<J> sized(const Invocation& inv, const Shape&) {
    log.push_back("sized");
    // Dereferences size without checking because the row declares it as a required number. The
    // sized cases show dispatch refusing before this handler runs when size is missing.
    return J(*args::required<double>(inv, "size"));
  }
  // Reads an argument its row does not declare, then one with another type than declared.
  Result<J> undeclared(const Invocation& inv) {
    auto other = args::optional<std::string>(inv, "other");
    auto retyped = args::optional<std::string>(inv, "count");
    // Puts each read's error text into the answer so the test can compare the exact messages.
    return J{other ? "read" : other.error(), retyped ? "read" : retyped.error()};
  }
  // Resolves the node from the body's shape field and rejects a shape outside kinds. For example,
  // shape 1 is kSquare, which is not in kRoundOrFlat, so node_query refuses with not for this
  // shape and its handler never runs.
  Result<Shape> lookup(const Invocation& inv, KindMask kinds) const {
    looked_up.push_back(kinds);
    const auto& body = std::get<J>(inv.request.body);
    if (!body.contains("shape")) return error("which shape?");
    const auto shape = static_cast<Shape>(body["shape"].get<int>());
    if (!accepts(kinds, shape)) return error("not for this shape");
    return shape;
  }

  using C = Command<Shapes, Shape>;
  static constexpr KindMask kRoundOrFlat = kinds_of(Shape::kRound, Shape::kFlat);
  static constexpr Arg kShape{"shape", ArgType::kUnsigned};
  static constexpr Arg kCount{"count", ArgType::kUnsigned, Presence::kOptional};
  // Each row gives the command name, the handler, its declared arguments, the thread and, for node
  // handlers, the kinds lookup may accept. Rows without a thread did not hop in the Dispatch
  // cases, so they run on the caller.
  static constexpr auto kRows = std::to_array<C>({
      {"answers", &Shapes::answers},
      {"query", &Shapes::query, {}, Thread::kMain},
      {"fails", &Shapes::fails},
      {"node_answers", &Shapes::node_answers, {kShape}, Thread::kMain, kRoundOrFlat},
      {"node_query", &Shapes::node_query, {kShape}, Thread::kCaller, kRoundOrFlat},
      {"decodes", &Shapes::decodes, {{"name", ArgType::kString}, kCount}},
      {"sized", &Shapes::sized, {kShape, {"size", ArgType::kNumber}}, Thread::kCaller, kAnyKind},
      {"undeclared", &Shapes::undeclared, {kCount}},
      {"holds", &Shapes::holds, {{"value", ArgType::kAny}}},
  });
};

TEST(CommandTable, Dispatch) {
  // known is run_command's return value, and on_main says whether the runner was handed the work.
  // log and looked_up are the plugin's records after any pending work has run.
  struct Case {
    const char* command;
    J body;
    bool known;
    std::string answer;  // the response's JSON or error text
    bool on_main;
    std::vector<std::string> log;
    std::vector<KindMask> looked_up;
  };
  const KindMask mask = Shapes::kRoundOrFlat;
  // When several arguments are wrong, only the first in declared order is named, as with name 5
  // and count "x". fails logs nothing because its handler has no log entry.
  const Case cases[] = {
      {"answers", J::object(), true, "\"later\"", false, {"answers"}, {}},
      {"query", J::object(), true, "1", true, {"query"}, {}},
      {"fails", J::object(), true, "no", false, {}, {}},
      {"node_answers", J{{"shape", 2}}, true, "2", true, {"node_answers"}, {mask}},
      {"node_query", J{{"shape", 0}}, true, "0", false, {"node_query"}, {mask}},
      {"node_query", J{{"shape", 1}}, true, "not for this shape", false, {}, {mask}},
      {"node_query", J::object(), true, "which shape?", false, {}, {mask}},
      {"other", J::object(), false, "", false, {}, {}},
      // The declared arguments decode before the command runs, in their order.
      {"decodes", J{{"name", "a"}, {"count", 3}}, true, R"(["a",3])", false, {"decodes"}, {}},
      {"decodes",
       J{{"name", "a"}, {"count", nullptr}},
       true,
       R"(["a","absent"])",
       false,
       {"decodes"},
       {}},
      {"decodes",
       J{{"count", 3}},
       true,
       "invalid args `name` for command `decodes`: command decodes missing required key name",
       false,
       {},
       {}},
      {"decodes",
       J{{"name", nullptr}},
       true,
       "invalid args `name` for command `decodes`: invalid type: null, expected a string",
       false,
       {},
       {}},
      {"decodes",
       J{{"name", 5}, {"count", "x"}},
       true,
       "invalid args `name` for command `decodes`: invalid type: integer `5`, expected a string",
       false,
       {},
       {}},
      {"decodes",
       J{{"name", "a"}, {"count", -1}},
       true,
       "invalid args `count` for command `decodes`: invalid type: integer `-1`, expected an "
       "unsigned integer",
       false,
       {},
       {}},
      {"holds", J{{"value", {1, 2}}}, true, "[1,2]", false, {"holds"}, {}},
      {"holds",
       J::object(),
       true,
       "invalid args `value` for command `holds`: command holds missing required key value",
       false,
       {},
       {}},
      // A node command's lookup answers first; its other arguments decode after it.
      {"sized",
       J{{"shape", 1}},
       true,
       "invalid args `size` for command `sized`: command sized missing required key size",
       false,
       {},
       {kAnyKind}},
      {"sized", J{{"size", "x"}}, true, "which shape?", false, {}, {kAnyKind}},
      {"sized", J{{"shape", 1}, {"size", 2.5}}, true, "2.5", false, {"sized"}, {kAnyKind}},
  };
  for (const auto& c : cases) {
    Shapes plugin;
    std::vector<std::string> answers;
    bool hopped = false;
    std::function<void()> pending;
    // Stores the work instead of running it, so the test can show that nothing ran or answered
    // until pending is called.
    MainThreadRunner on_main = [&](std::function<void()> work) {
      hopped = true;
      pending = std::move(work);
    };
    Invocation inv;
    inv.command = c.command;
    inv.request.body = c.body;
    inv.respond = [&](BridgeResponse r) {
      answers.push_back(r.kind == BridgeResponse::Kind::kError ? r.error.get<std::string>()
                                                               : r.json);
    };
    // An unknown command returns false and sends no response.
    EXPECT_EQ(run_command(plugin, Shapes::kRows, inv, on_main, &Shapes::lookup), c.known)
        << c.command;
    EXPECT_EQ(hopped, c.on_main) << c.command;
    // Work for the main thread runs there, not before.
    if (c.on_main) {
      EXPECT_TRUE(answers.empty() && plugin.log.empty()) << c.command;
      pending();
    }
    EXPECT_EQ(answers, c.known ? std::vector<std::string>{c.answer} : std::vector<std::string>{})
        << c.command;
    EXPECT_EQ(plugin.log, c.log) << c.command;
    EXPECT_EQ(plugin.looked_up, c.looked_up) << c.command;
  }
}

TEST(CommandTable, WithoutARunnerMainThreadCommandsRunNow) {
  Shapes plugin;
  Invocation inv;
  inv.command = "query";
  std::string got;
  inv.respond = [&](BridgeResponse r) { got = r.json; };
  // With no runner passed, the kMain row query runs at once and answers before run_command
  // returns.
  EXPECT_TRUE(run_command(plugin, Shapes::kRows, inv));
  EXPECT_EQ(got, "1");
}

// A command reading an argument its row does not declare (or with another type) gets an error, so
// any test that runs it shows the slip.
TEST(CommandTable, ReadingAnUndeclaredArgumentFails) {
  Shapes plugin;
  Invocation inv;
  inv.command = "undeclared";
  inv.request.body = J{{"other", "x"}, {"count", 1}};
  std::string got;
  inv.respond = [&](BridgeResponse r) { got = r.json; };
  // The reads fail but the handler still succeeds, so the response is its JSON array of the two
  // error texts.
  EXPECT_TRUE(run_command(plugin, Shapes::kRows, inv));
  EXPECT_EQ(
      J::parse(got),
      (J{"argument `other` is not declared for command `undeclared`",
         "argument `count` of command `undeclared` is read with another type than declared"}));
  // Calls not routed through a table carry no list, and read freely.
  Invocation free;
  free.command = "undeclared";
  free.request.body = J{{"other", "x"}};
  EXPECT_EQ(*args::optional<std::string>(free, "other"), std::optional<std::string>("x"));
}

}  // namespace
}  // namespace lumeto::bridge
