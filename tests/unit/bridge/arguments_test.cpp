/*
 * Runs args::required and args::optional for each supported value type from one table of cases.
 * Every read takes key "a" of a command named "cmd", and the result is reduced to a one-line
 * outcome string. This pins, type by type, the exact text for a missing key, a null value, a wrong
 * type and a bytes payload. It also pins where the two kinds of read differ.
 */
#include "bridge/arguments.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

// Only the body differs between cases; the command stays "cmd" because every expected error text
// names it.
Invocation invocation(Body body) {
  Invocation inv;
  inv.command = "cmd";
  inv.request.body = std::move(body);
  return inv;
}

// The outcome as one line: "value <json>", "absent" or "error <text>".
template <class T>
std::string outcome(const Result<T>& r) {
  // A failed read prints its error text; a successful one prints its value dumped as JSON, so
  // vectors and objects compare as text.
  if (!r) return "error " + r.error();
  return "value " + J(*r).dump();
}
// This more specialised overload is chosen for the optional reads, so an empty optional prints as
// "absent" instead of reaching the JSON conversion.
template <class T>
std::string outcome(const Result<std::optional<T>>& r) {
  if (!r) return "error " + r.error();
  if (!*r) return "absent";
  return "value " + J(**r).dump();
}

// Maps a type name to the matching typed read of key "a". Any name not listed, such as "double",
// falls through to the double reads at the end.
std::string read(const char* type, bool required, const Invocation& inv) {
  const std::string_view t = type;
  if (t == "json") {
    return required ? outcome(args::required<J>(inv, "a")) : outcome(args::optional<J>(inv, "a"));
  }
  if (t == "string") {
    return required ? outcome(args::required<std::string>(inv, "a"))
                    : outcome(args::optional<std::string>(inv, "a"));
  }
  if (t == "strings") {
    using L = std::vector<std::string>;
    return required ? outcome(args::required<L>(inv, "a")) : outcome(args::optional<L>(inv, "a"));
  }
  if (t == "unsigned") {
    return required ? outcome(args::required<std::uint64_t>(inv, "a"))
                    : outcome(args::optional<std::uint64_t>(inv, "a"));
  }
  if (t == "bool") {
    return required ? outcome(args::required<bool>(inv, "a"))
                    : outcome(args::optional<bool>(inv, "a"));
  }
  return required ? outcome(args::required<double>(inv, "a"))
                  : outcome(args::optional<double>(inv, "a"));
}

TEST(Arguments, RequiredAndOptional) {
  // Every argument error starts with this prefix, which names the key and the command.
  const std::string prefix = "error invalid args `a` for command `cmd`: ";
  // The text for a required key that is not there, used for an empty object, a body without "a"
  // and an array body alike.
  const std::string missing = prefix + "command cmd missing required key a";
  struct Case {
    const char* type;
    bool required;
    Body body;
    std::string expected;
  };
  // With a null value, the required json read gives "value null" because null is itself a JSON
  // value, while every optional read treats null as absent. The bool and double errors carry only
  // "expected …", without the "invalid type" part that the other types give.
  const Case cases[] = {
      // Present and of the right type.
      {"string", true, J{{"a", "x"}}, "value \"x\""},
      {"string", false, J{{"a", "x"}}, "value \"x\""},
      {"strings", true, J{{"a", {"x", "y"}}}, "value [\"x\",\"y\"]"},
      {"unsigned", true, J{{"a", 7}}, "value 7"},
      {"bool", true, J{{"a", false}}, "value false"},
      {"double", true, J{{"a", 1.5}}, "value 1.5"},
      {"json", true, J{{"a", {{"k", 1}}}}, "value {\"k\":1}"},
      // Absent: the missing-key text when required, nothing otherwise.
      {"string", true, J::object(), missing},
      {"unsigned", true, J{{"b", 1}}, missing},
      {"json", true, J::array(), missing},
      {"string", false, J::object(), "absent"},
      {"json", false, J::object(), "absent"},
      // Null: the type error when required, nothing otherwise.
      {"string", true, J{{"a", nullptr}}, prefix + "invalid type: null, expected a string"},
      {"strings", true, J{{"a", nullptr}}, prefix + "invalid type: null, expected a sequence"},
      {"unsigned", true, J{{"a", nullptr}},
       prefix + "invalid type: null, expected an unsigned integer"},
      {"bool", true, J{{"a", nullptr}}, prefix + "expected a boolean"},
      {"double", true, J{{"a", nullptr}}, prefix + "expected a number"},
      {"json", true, J{{"a", nullptr}}, "value null"},
      {"string", false, J{{"a", nullptr}}, "absent"},
      {"unsigned", false, J{{"a", nullptr}}, "absent"},
      {"json", false, J{{"a", nullptr}}, "absent"},
      // Wrong types.
      {"string", true, J{{"a", 5}}, prefix + "invalid type: integer `5`, expected a string"},
      {"string", false, J{{"a", true}}, prefix + "invalid type: boolean `true`, expected a string"},
      {"strings", true, J{{"a", "x"}}, prefix + "invalid type: string \"x\", expected a sequence"},
      {"strings", true, J{{"a", {"x", 1}}},
       prefix + "invalid type: integer `1`, expected a string"},
      {"unsigned", true, J{{"a", -1}},
       prefix + "invalid type: integer `-1`, expected an unsigned "
                "integer"},
      {"unsigned", false, J{{"a", 0.5}},
       prefix + "invalid type: floating point `0.5`, expected an unsigned integer"},
      {"bool", true, J{{"a", 1}}, prefix + "expected a boolean"},
      {"double", true, J{{"a", "1"}}, prefix + "expected a number"},
      // A bytes payload has no keys, for optional arguments too.
      {"string", true, Bytes{1},
       prefix + "command cmd expected a value for key a but the IPC call used a bytes payload"},
      {"string", false, Bytes{1},
       prefix + "command cmd expected a value for key a but the IPC call used a bytes payload"},
  };
  // Each case builds a fresh invocation from its body, so no case can see another's state.
  for (const auto& c : cases) {
    const Invocation inv = invocation(c.body);
    // On failure the message shows the type, whether the read was required, and the body as JSON
    // or the word "bytes".
    EXPECT_EQ(read(c.type, c.required, inv), c.expected)
        << c.type << (c.required ? " required " : " optional ")
        << (std::holds_alternative<J>(c.body) ? std::get<J>(c.body).dump() : "bytes");
  }
}

}  // namespace
}  // namespace lumeto::bridge
