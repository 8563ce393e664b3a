/*
 * Reads named arguments out of an invocation's JSON body and gives every failure one text shape.
 * find locates the key, decode<T> checks and converts the value, and decode_argument prefixes the
 * cause with invalid_args_text. required and optional differ only in how they treat an absent key
 * and a JSON null. The templates are defined in this file and instantiated at its end for six
 * types.
 */
#include "bridge/plugins/args.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

// Describes a value for type errors. dump keeps a string's quotes, so "abc" reads as string "abc"
// and 5 reads as integer `5`. Integers are tested before is_number, because is_number is also true
// for them.
std::string type_text(const J& v) {
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return "boolean `" + v.dump() + "`";
  if (v.is_number_integer()) return "integer `" + v.dump() + "`";
  if (v.is_number()) return "floating point `" + v.dump() + "`";
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return "null";
}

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
  // A body that is JSON but not an object, such as null, makes every key read as absent.
  if (!body->is_object()) return static_cast<const J*>(nullptr);
  auto it = body->find(std::string(name));
  return it == body->end() ? nullptr : &*it;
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
  // Accepts unsigned values and signed ones from zero up. -1 fails with "invalid type: integer
  // `-1`, expected an unsigned integer", and 3.0 fails because a float is not an integer.
  const bool non_negative =
      v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  if (!non_negative) return error(wrong_type(v, "an unsigned integer"));
  return v.get<std::uint64_t>();
}

template <>
Result<bool> decode<bool>(const J& v) {
  if (!v.is_boolean()) return error(std::string("expected a boolean"));
  return v.get<bool>();
}

template <>
Result<double> decode<double>(const J& v) {
  // Integers pass this test too and come back converted to double.
  if (!v.is_number()) return error(std::string("expected a number"));
  return v.get<double>();
}

template <class T>
Result<T> decode_argument(const Invocation& inv, std::string_view name, const J& v) {
  auto value = decode<T>(v);
  // For argument "event" of command "listen" given 5, the text is "invalid args `event` for
  // command `listen`: invalid type: integer `5`, expected a string".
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
  auto found = find(inv, name);
  if (!found) return error(found.error());
  // A key present with a null value is not absent. It goes on to decode, which fails for every
  // type except nlohmann::json; that type returns the null itself.
  if (*found == nullptr) {
    return error(
        invalid_args_text(name, inv.command,
                          "command " + inv.command + " missing required key " + std::string(name)));
  }
  return decode_argument<T>(inv, name, **found);
}

template <class T>
Result<std::optional<T>> optional(const Invocation& inv, std::string_view name) {
  auto found = find(inv, name);
  if (!found) return error(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  auto value = decode_argument<T>(inv, name, **found);
  if (!value) return error(value.error());
  return std::optional<T>(std::move(*value));
}

// Because the templates live in this file, only these instantiated types link. Reading another
// type needs its own line here.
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

}  // namespace args
}  // namespace lumeto::bridge
