// Reading named command arguments from the JSON body, with the shared error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// The argument `name` of the invocation: nothing when it is absent (or null) and optional;
// otherwise the value, or the "invalid args ..." text.
Result<std::optional<nlohmann::json>> argument(const Invocation& inv, std::string_view name,
                                               bool required);

Result<std::optional<std::string>> string_argument(const Invocation& inv, std::string_view name,
                                                   bool required);
Result<std::vector<std::string>> string_list_argument(const Invocation& inv, std::string_view name);
Result<std::optional<std::uint64_t>> unsigned_argument(const Invocation& inv, std::string_view name,
                                                       bool required);

// "invalid args `<name>` for command `<command>`: <cause>"
std::string invalid_args_text(std::string_view name, std::string_view command,
                              std::string_view cause);

}  // namespace lumeto::bridge
