// Reading named command arguments from the JSON body, with the shared error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// "invalid args `<name>` for command `<command>`: <cause>"
std::string invalid_args_text(std::string_view name, std::string_view command,
                              std::string_view cause);

namespace args {

// The argument types commands read: nlohmann::json (any value), std::string,
// std::vector<std::string>, std::uint64_t, bool and double (ArgType names them in a table row).
// When the invocation carries its row's argument list, reading a name the list does not declare,
// or with another type, is an error.

// The argument `name`: its value, the missing-key text when it is absent, or the type error when
// it does not decode (a JSON null included).
template <class T>
Result<T> required(const Invocation& inv, std::string_view name);

// The argument `name`, nothing when it is absent or null; the type error when it does not decode.
template <class T>
Result<std::optional<T>> optional(const Invocation& inv, std::string_view name);

// Every argument the invocation's list declares, read in its order: the first error, if any.
// A body of bytes is left to the command, which may take it whole.
Status<> check_declared(const Invocation& inv);

}  // namespace args
}  // namespace lumeto::bridge
