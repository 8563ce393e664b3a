// Start-up steps that do not need the toolkit.
#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "shell/app_context.hpp"

namespace lumeto::app {

inline constexpr size_t kAssemblyStackSize = 8 * 1024 * 1024;

// Ends the process the way every start-up failure does: "<message>: <cause>" on standard error,
// status 101. An empty cause writes the message alone.
[[noreturn]] void fail_startup(std::string_view message, std::string_view cause = {});

struct AssemblyError {
  enum class Kind { kThread, kAssembly } kind;
  std::string cause;
};

// Builds the start-up bundle on a dedicated thread with an 8 MiB stack and joins it at once.
Result<shell::AppContext, AssemblyError> assemble_app_context();

}  // namespace lumeto::app
