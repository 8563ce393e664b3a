// A plugin's commands as one constant table, each row carrying the command's contract (its
// arguments, the thread it runs on, for node commands the node kinds it accepts), and the one
// dispatch that runs them.
// Each plugin keeps its table in its .cpp. Every command answers through the invocation once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/arguments.hpp"
#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Runs toolkit work on the main thread (now, when already there).
using MainThreadRunner = std::function<void(std::function<void()>)>;

// Where a command runs: on the thread that routed the call, or on the main thread through the
// plugin's MainThreadRunner.
enum class Thread { kCaller, kMain };

// The node kinds a node command accepts, one bit per kind (the plugin numbers its kinds).
using KindMask = std::uint32_t;
template <class Kind, class... More>
constexpr KindMask kinds_of(Kind kind, More... more) {
  return (KindMask{1} << static_cast<unsigned>(kind)) | (KindMask{0} | ... | kinds_of(more));
}
template <class Kind>
constexpr bool accepts(KindMask mask, Kind kind) {
  return (mask & kinds_of(kind)) != 0;
}
inline constexpr KindMask kAnyKind = ~KindMask{0};

// One command. `run` is one of:
// - a member that answers through the invocation itself, now or later (`Answers`);
// - a member whose result the dispatch answers with (`Query`);
// - the same two for commands on a node the plugin looks up first (`NodeAnswers`, `NodeQuery`);
//   the lookup checks the node's kind against `kinds`.
// `args` lists every argument the command reads, the lookup's included, in the order it reads
// them.
template <class P, class Node = std::monostate>
struct Command {
  using Answers = void (P::*)(Invocation&);
  using Query = Result<nlohmann::json> (P::*)(const Invocation&);
  using NodeAnswers = void (P::*)(Invocation&, const Node&);
  using NodeQuery = Result<nlohmann::json> (P::*)(const Invocation&, const Node&);
  // The plugin's node lookup for a call: the node, or the error the call gets.
  using Lookup = Result<Node> (P::*)(const Invocation&, KindMask kinds) const;

  std::string_view name;
  std::variant<Answers, Query, NodeAnswers, NodeQuery> run;
  ArgList args{};
  Thread thread = Thread::kCaller;
  KindMask kinds = kAnyKind;
};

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

// Runs the row of `table` named by the invocation: on its thread, after the node lookup when it
// has a node and once its declared arguments decode, answering for queries. False when the table
// has no such command.
template <class P, class Node, std::size_t N>
bool run_command(P& plugin, const std::array<Command<P, Node>, N>& table, Invocation& inv,
                 const MainThreadRunner& on_main = {},
                 typename Command<P, Node>::Lookup lookup = nullptr) {
  using Row = Command<P, Node>;
  const Row* row = nullptr;
  for (const auto& r : table) {
    if (r.name == inv.command) row = &r;
  }
  if (row == nullptr) return false;
  inv.arguments = &row->args;
  auto run = [&plugin, row, lookup](Invocation& call) {
    // The lookup reads its own arguments first (the node's errors come before the others').
    auto decoded = [&call] {
      auto checked = args::check_declared(call);
      if (!checked) answer(call, error(checked.error()));
      return checked.ok();
    };
    const bool on_node = std::holds_alternative<typename Row::NodeAnswers>(row->run) ||
                         std::holds_alternative<typename Row::NodeQuery>(row->run);
    if (!on_node && !decoded()) return;
    if (const auto* f = std::get_if<typename Row::Answers>(&row->run)) return (plugin.**f)(call);
    if (const auto* f = std::get_if<typename Row::Query>(&row->run)) {
      return answer(call, (plugin.**f)(call));
    }
    if constexpr (!std::is_same_v<Node, std::monostate>) {
      auto node = (plugin.*lookup)(call, row->kinds);
      if (!node) return answer(call, error(node.error()));
      if (!decoded()) return;
      if (const auto* f = std::get_if<typename Row::NodeAnswers>(&row->run)) {
        return (plugin.**f)(call, *node);
      }
      return answer(call, (plugin.*std::get<typename Row::NodeQuery>(row->run))(call, *node));
    }
  };
  if (row->thread == Thread::kMain && on_main) {
    on_main([run, call = inv]() mutable { run(call); });
  } else {
    run(inv);
  }
  return true;
}

}  // namespace lumeto::bridge
