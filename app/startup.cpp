/*
 * Start-up helpers that need no toolkit. fail_startup prints one line and exits with status 101.
 * assemble_app_context builds the app context on its own thread with a kAssemblyStackSize stack.
 * It waits for that thread and maps the outcome to an AssemblyError of kind kThread or kAssembly.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace lumeto::app {

void fail_startup(std::string_view message, std::string_view cause) {
  std::string line(message);
  if (!cause.empty()) {
    line += ": ";
    line += cause;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(101);
}

namespace {

struct Assembly {
  // Left empty until the thread has run; an empty optional is reported as kAssembly with an empty
  // cause.
  std::optional<Result<shell::AppContext>> result;
};

void* assemble(void* data) {
  static_cast<Assembly*>(data)->result.emplace(shell::build_app_context(content::builtin_assets()));
  return nullptr;
}

}  // namespace

Result<shell::AppContext, AssemblyError> assemble_app_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kAssemblyStackSize);
  Assembly assembly;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, assemble, &assembly);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return Err{AssemblyError{AssemblyError::Kind::kThread, std::strerror(rc)}};
  }
  // The thread may already be running when it gets its name; a failure to name it is ignored.
  pthread_setname_np(thread, "ctx-assembly");
  // The thread writes into `assembly` on this stack, so the result is read only after the join.
  pthread_join(thread, nullptr);
  if (!assembly.result || !assembly.result->ok()) {
    return Err{AssemblyError{AssemblyError::Kind::kAssembly,
                             assembly.result ? assembly.result->error() : ""}};
  }
  return std::move(*assembly.result).value();
}

}  // namespace lumeto::app
