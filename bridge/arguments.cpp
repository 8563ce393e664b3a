/*
 * Reads typed command arguments out of an invocation's JSON body. Each read runs three steps in
 * order: `declared` checks the name and type against the command's ArgList when one is attached;
 * `present` turns an absent key or an optional null into nullptr and a missing required key into
 * an error; `decode<T>` checks the JSON type and its cause is wrapped by `invalid_args_text`.
 * `required` and `optional` are instantiated here for six types. `check_declared` walks the whole
 * list before the command runs and stops at the first error.
 */
#include "bridge/arguments.hpp"

#include <type_traits>

#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

// Strings are quoted by `dump`, scalars are put in backticks, and containers are named only by
// kind. Integers are tested before numbers in general, so 5 gives "integer `5`" and 1.5 gives
// "floating point `1.5`".
std::string type_text(const J& v) {
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return "boolean `" + v.dump() + "`";
  if (v.is_number_integer()) return "integer `" + v.dump() + "`";
  if (v.is_number()) return "floating point `" + v.dump() + "`";
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return "null";
}

// For example, `true` read as a string gives "invalid type: boolean `true`, expected a string".
std::string wrong_type(const J& v, std::string_view expected) {
  return "invalid type: " + type_text(v) + ", expected " + std::string(expected);
}

// The value of `name` in the body: nullptr when the key is absent, the bytes-payload text when
// the body is no JSON.
Result<const J*> find(const Invocation& inv, std::string_view name) {
  const auto* body = std::get_if<J>(&inv.request.body);
  if (body == nullptr) {
    return error(invalid_args_text(name, inv.command,
                                   "command " + inv.command + " expected a value for key " +
                                       std::string(name) +
                                       " but the IPC call used a bytes payload"));
  }
  // An array or scalar body holds no keys, so every name reads as absent instead of failing here.
  if (!body->is_object()) return static_cast<const J*>(nullptr);
  auto it = body->find(std::string(name));
  return it == body->end() ? nullptr : &*it;
}

// The value of `name`: nullptr for an optional argument that is absent or null, the missing-key
// text for a required one that is absent.
Result<const J*> present(const Invocation& inv, std::string_view name, Presence presence) {
  auto found = find(inv, name);
  if (!found) return error(found.error());
  const bool optional = presence == Presence::kOptional;
  if (*found == nullptr && !optional) {
    return error(
        invalid_args_text(name, inv.command,
                          "command " + inv.command + " missing required key " + std::string(name)));
  }
  // An optional null counts as absent. A required null is passed on, and every decoder except the
  // any-value one rejects it.
  if (*found != nullptr && optional && (*found)->is_null()) return static_cast<const J*>(nullptr);
  return found;
}

// One decoder per argument type: the value, or the cause of the type error.
template <class T>
Result<T> decode(const J& v);

template <>
Result<J> decode<J>(const J& v) {
  return v;
}

template <>
Result<std::string> decode<std::string>(const J& v) {
  if (!v.is_string()) return error(wrong_type(v, "a string"));
  return v.get<std::string>();
}

template <>
Result<std::vector<std::string>> decode<std::vector<std::string>>(const J& v) {
  if (!v.is_array()) return error(wrong_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) return error(wrong_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

template <>
Result<std::uint64_t> decode<std::uint64_t>(const J& v) {
  // Signed values are accepted only when non-negative, so -1 is refused before `get<uint64_t>`
  // could wrap it. Floats such as 3.0 are refused as well.
  const bool non_negative =
      v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  if (!non_negative) return error(wrong_type(v, "an unsigned integer"));
  return v.get<std::uint64_t>();
}

template <>
Result<bool> decode<bool>(const J& v) {
  // Unlike `wrong_type`, these causes name no offending value.
  if (!v.is_boolean()) return error(std::string("expected a boolean"));
  return v.get<bool>();
}

template <>
Result<double> decode<double>(const J& v) {
  // Any number, integers included, is read as a double.
  if (!v.is_number()) return error(std::string("expected a number"));
  return v.get<double>();
}

// Maps each decoder type to its ArgType, so `declared` can compare a read against the row.
template <class T>
constexpr ArgType type_of();
template <>
constexpr ArgType type_of<J>() {
  return ArgType::kAny;
}
template <>
constexpr ArgType type_of<std::string>() {
  return ArgType::kString;
}
template <>
constexpr ArgType type_of<std::vector<std::string>>() {
  return ArgType::kStrings;
}
template <>
constexpr ArgType type_of<std::uint64_t>() {
  return ArgType::kUnsigned;
}
template <>
constexpr ArgType type_of<bool>() {
  return ArgType::kBool;
}
template <>
constexpr ArgType type_of<double>() {
  return ArgType::kNumber;
}

// A command may read only what its row declares, with the declared type: a slip shows in every
// test that runs the command.
template <class T>
Status<> declared(const Invocation& inv, std::string_view name) {
  // Without a list, any name and type may be read.
  if (inv.arguments == nullptr) return ok();
  const Arg* arg = inv.arguments->find(name);
  if (arg == nullptr) {
    return error("argument `" + std::string(name) + "` is not declared for command `" +
                 inv.command + "`");
  }
  // Reading a kString argument as std::uint64_t fails here even when the value would decode.
  if (arg->type != type_of<T>()) {
    return error("argument `" + std::string(name) + "` of command `" + inv.command +
                 "` is read with another type than declared");
  }
  return ok();
}

template <class T>
Result<T> decode_argument(const Invocation& inv, std::string_view name, const J& v) {
  auto value = decode<T>(v);
  // For example: "invalid args `id` for command `x`: invalid type: string "a", expected an
  // unsigned integer".
  if (!value) return error(invalid_args_text(name, inv.command, value.error()));
  return value;
}

}  // namespace

std::string invalid_args_text(std::string_view name, std::string_view command,
                              std::string_view cause) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(cause);
}

namespace args {

template <class T>
Result<T> required(const Invocation& inv, std::string_view name) {
  // The declaration is checked first, so an undeclared name fails even when the key is absent.
  if (auto d = declared<T>(inv, name); !d) return error(d.error());
  auto found = present(inv, name, Presence::kRequired);
  if (!found) return error(found.error());
  // `present` has already returned an error for an absent required key, so `*found` is non-null
  // here.
  return decode_argument<T>(inv, name, **found);
}

template <class T>
Result<std::optional<T>> optional(const Invocation& inv, std::string_view name) {
  if (auto d = declared<T>(inv, name); !d) return error(d.error());
  auto found = present(inv, name, Presence::kOptional);
  if (!found) return error(found.error());
  // Absent or null gives an empty optional, not an error.
  if (*found == nullptr) return std::optional<T>();
  auto value = decode_argument<T>(inv, name, **found);
  if (!value) return error(value.error());
  return std::optional<T>(std::move(*value));
}

// The templates are defined only in this file, so only these types link. Another type needs a line
// here plus its own `decode` and `type_of`.
#define LUMETO_ARGUMENT_TYPE(T)                                        \
  template Result<T> required<T>(const Invocation&, std::string_view); \
  template Result<std::optional<T>> optional<T>(const Invocation&, std::string_view);

LUMETO_ARGUMENT_TYPE(nlohmann::json)
LUMETO_ARGUMENT_TYPE(std::string)
LUMETO_ARGUMENT_TYPE(std::vector<std::string>)
LUMETO_ARGUMENT_TYPE(std::uint64_t)
LUMETO_ARGUMENT_TYPE(bool)
LUMETO_ARGUMENT_TYPE(double)

#undef LUMETO_ARGUMENT_TYPE

namespace {

template <class T>
Status<> check_one(const Invocation& inv, const Arg& arg) {
  if constexpr (std::is_same_v<T, J>) {
    // Any value will do: only its presence is checked, without copying what may be a large list.
    auto found = present(inv, arg.name, arg.presence);
    if (!found) return error(found.error());
  } else if (arg.presence == Presence::kRequired) {
    // The decoded value is discarded; only a type or presence error matters before the command
    // runs.
    if (auto v = required<T>(inv, arg.name); !v) return error(v.error());
  } else {
    if (auto v = optional<T>(inv, arg.name); !v) return error(v.error());
  }
  return ok();
}

}  // namespace

Status<> check_declared(const Invocation& inv) {
  // A bytes body, or an invocation without a list, is not checked here.
  if (inv.arguments == nullptr || !std::holds_alternative<J>(inv.request.body)) return ok();
  for (const Arg& arg : *inv.arguments) {
    Status<> checked = ok();
    switch (arg.type) {
      case ArgType::kAny:
        checked = check_one<J>(inv, arg);
        break;
      case ArgType::kString:
        checked = check_one<std::string>(inv, arg);
        break;
      case ArgType::kStrings:
        checked = check_one<std::vector<std::string>>(inv, arg);
        break;
      case ArgType::kUnsigned:
        checked = check_one<std::uint64_t>(inv, arg);
        break;
      case ArgType::kBool:
        checked = check_one<bool>(inv, arg);
        break;
      case ArgType::kNumber:
        checked = check_one<double>(inv, arg);
        break;
    }
    // Arguments are checked in list order, so the first failing one is what the caller sees.
    if (!checked) return checked;
  }
  return ok();
}

}  // namespace args
}  // namespace lumeto::bridge
