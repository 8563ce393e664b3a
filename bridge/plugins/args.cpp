#include "bridge/plugins/args.hpp"

namespace lumeto::bridge {
namespace {

std::string type_text(const nlohmann::json& v) {
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return "boolean `" + v.dump() + "`";
  if (v.is_number_integer()) return "integer `" + v.dump() + "`";
  if (v.is_number()) return "floating point `" + v.dump() + "`";
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return "null";
}

std::string wrong_type(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + type_text(v) + ", expected " + std::string(expected);
}

}  // namespace

std::string invalid_args_text(std::string_view name, std::string_view command,
                              std::string_view cause) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(cause);
}

Result<std::optional<nlohmann::json>> argument(const Invocation& inv, std::string_view name,
                                               bool required) {
  const auto* body = std::get_if<nlohmann::json>(&inv.request.body);
  if (body == nullptr) {
    return error(invalid_args_text(name, inv.command,
                                   "command " + inv.command + " expected a value for key " +
                                       std::string(name) +
                                       " but the IPC call used a bytes payload"));
  }
  if (body->is_object()) {
    auto it = body->find(std::string(name));
    if (it != body->end() && !it->is_null()) return std::optional<nlohmann::json>(*it);
  }
  if (!required) return std::optional<nlohmann::json>();
  return error(invalid_args_text(
      name, inv.command, "command " + inv.command + " missing required key " + std::string(name)));
}

Result<std::optional<std::string>> string_argument(const Invocation& inv, std::string_view name,
                                                   bool required) {
  auto v = argument(inv, name, required);
  if (!v) return error(v.error());
  if (!v->has_value()) return std::optional<std::string>();
  if (!(*v)->is_string()) {
    return error(invalid_args_text(name, inv.command, wrong_type(**v, "a string")));
  }
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::vector<std::string>> string_list_argument(const Invocation& inv,
                                                      std::string_view name) {
  auto v = argument(inv, name, true);
  if (!v) return error(v.error());
  const nlohmann::json& list = **v;
  if (!list.is_array()) {
    return error(invalid_args_text(name, inv.command, wrong_type(list, "a sequence")));
  }
  std::vector<std::string> out;
  for (const auto& item : list) {
    if (!item.is_string()) {
      return error(invalid_args_text(name, inv.command, wrong_type(item, "a string")));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<std::uint64_t>> unsigned_argument(const Invocation& inv, std::string_view name,
                                                       bool required) {
  auto v = argument(inv, name, required);
  if (!v) return error(v.error());
  if (!v->has_value()) return std::optional<std::uint64_t>();
  const nlohmann::json& n = **v;
  const bool non_negative =
      n.is_number_unsigned() || (n.is_number_integer() && n.get<std::int64_t>() >= 0);
  if (!non_negative) {
    return error(invalid_args_text(name, inv.command, wrong_type(n, "an unsigned integer")));
  }
  return std::optional<std::uint64_t>(n.get<std::uint64_t>());
}

}  // namespace lumeto::bridge
