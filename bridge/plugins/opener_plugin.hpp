// The "opener" plugin: open addresses and files with desktop programs, show files in the file
// manager.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"
#include "bridge/plugins/opener_scope.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Everything the commands reach outside the process; tests put fakes here.
struct OpenerBackends {
  // Gives an address or a path to the desktop's default handler.
  std::function<Status<>(std::string_view target)> hand_off;
  // Starts `program` detached with `argument` as its only argument.
  std::function<Status<>(const std::string& program, const std::string& argument)> start_program;
  // Shows the items in the file manager (canonicalising them first).
  std::function<Status<>(const std::vector<std::string>& paths)> reveal;
  // Runs blocking work off the main thread.
  std::function<void(std::function<void()>)> run_blocking;
  // The directory of a base-directory code, for path variables in scope entries.
  std::function<Result<std::string>(std::uint64_t code)> directory;
};

struct OpenerSettings {
  // Unset counts as on: wildcards never match a "." that starts a path component.
  std::optional<bool> require_literal_leading_dot;
};

// "Not allowed to open url <url>[ with <program>]" and its path counterpart.
std::string not_allowed_url_text(std::string_view url, const std::optional<std::string>& program);
std::string not_allowed_path_text(std::string_view path, const std::optional<std::string>& program);

class OpenerPlugin : public Plugin {
 public:
  // The desktop's own launchers, file manager and worker pool.
  OpenerPlugin();
  explicit OpenerPlugin(OpenerBackends backends, OpenerSettings settings = {});

  std::string_view name() const override { return "opener"; }
  // No page script: links meant for a new window reach the engine's own new-window request,
  // where the user's click is the credit (see shell/webview_handlers_gtk.cpp).
  bool handle_command(Invocation& inv) override;

 private:
  void open_url(Invocation& inv);
  void open_path(Invocation& inv);
  void reveal_item_in_dir(Invocation& inv);

  struct Commands;  // the command table, in the .cpp

  // Hands the target to the default handler, or to `program` when one is named.
  Status<> open_target(const std::string& target, std::optional<std::string> program) const;
  // What a call's scope is built from, kept past the invocation for the blocking work.
  struct CallScope {
    const PermissionAuthority* authority = nullptr;
    std::vector<GrantedCommand> grants;
  };
  Result<OpenerScope> scope_of(const CallScope& call) const;

  OpenerBackends backends_;
  OpenerSettings settings_;
};

}  // namespace lumeto::bridge
