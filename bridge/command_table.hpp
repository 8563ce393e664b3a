// A plugin's commands as one constant table: name -> member function, and the one lookup that
// runs them. Every command member answers through the invocation exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

template <class P>
struct Command {
  std::string_view name;
  void (P::*run)(Invocation&);
};

// Runs the command of `table` named by the invocation; false when the table has none.
template <class P, std::size_t N>
bool run_command(P& plugin, const std::array<Command<P>, N>& table, Invocation& inv) {
  for (const auto& command : table) {
    if (command.name == inv.command) {
      (plugin.*command.run)(inv);
      return true;
    }
  }
  return false;
}

// A command's outcome as an answer: its value, or its error text. Asynchronous commands hand
// inv.respond to their worker and answer with respond(response_of(...)) there.
inline BridgeResponse response_of(const Result<nlohmann::json>& result) {
  return result ? BridgeResponse::ok_value(*result) : BridgeResponse::fail(result.error());
}

// The answer of a synchronous command.
inline void answer(Invocation& inv, const Result<nlohmann::json>& result) {
  inv.respond(response_of(result));
}
// The same for a command whose value is a ready response (bytes, for one).
inline void answer_response(Invocation& inv, Result<BridgeResponse> result) {
  inv.respond(result ? std::move(*result) : BridgeResponse::fail(result.error()));
}

}  // namespace lumeto::bridge
