#include "app/run_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/in_app.hpp"
#include "app/startup.hpp"
#include "bridge/plugins/opener_plugin.hpp"
#include "platform/log.hpp"
#include "settings/user_dirs.hpp"

namespace lumeto::app {
namespace {

shell::ProcessEnv capture_env(int argc, char** argv) {
  shell::ProcessEnv env;
  for (int i = 0; i < argc; ++i) env.args.emplace_back(argv[i]);
  if (const char* v = std::getenv("APPIMAGE")) env.appimage = v;
  if (const char* v = std::getenv("APPDIR")) env.appdir = v;
  return env;
}

}  // namespace

int run_app(int argc, char** argv, shell::SetupHook open_first_window,
            shell::OpenHook open_address) {
  // The command line first, so that a refused one changes nothing: no window is raised, no
  // running instance is asked, no folder is made.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto address = address_from_command_line(args);
  if (!address) {
    const std::string line = address.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 2;
  }
  // Before anything reads the environment: the app's processes (the engine's sandboxed web
  // processes above all) see a cache folder of their own, not the user's whole one.
  (void)settings::use_private_cache_dir();
  log::install_log_writer();

  auto builder = shell::AppBuilder::create();
  if (!builder) fail_startup("error al arrancar Lumeto Pro Desktop", builder.error());
  builder->plugin(std::make_unique<bridge::OpenerPlugin>());
  builder->setup(std::move(open_first_window));
  builder->open(std::move(open_address),
                [](const std::string& uri) { return may_open_from_desktop(uri); });

  auto context = assemble_app_context();
  if (!context) {
    if (context.error().kind == AssemblyError::Kind::kThread) {
      fail_startup("unable to create thread with 8MiB stack", context.error().cause);
    }
    fail_startup("the generated start-up context failed during creation");
  }

  auto app = builder->build(std::move(*context), capture_env(argc, argv));
  if (!app) {
    if (app.error().kind == shell::BuildError::Kind::kToolkit) {
      fail_startup("Failed to initialize gtk backend!", app.error().cause);
    }
    if (app.error().kind == shell::BuildError::Kind::kDataDirInUse) {
      // No running instance could be reached (no session bus, or the other one is automated).
      fail_startup("the web data directory is in use by another process", app.error().cause);
    }
    if (app.error().kind == shell::BuildError::Kind::kDataDirUnusable) {
      fail_startup("the web data directory cannot be used", app.error().cause);
    }
    if (app.error().kind == shell::BuildError::Kind::kPrimarySilent) {
      fail_startup("the running Lumeto Pro Desktop does not answer", app.error().cause);
    }
    fail_startup("error al arrancar Lumeto Pro Desktop", app.error().cause);
  }
  auto status = (*app)->run(*address);
  if (!status) fail_startup("Failed to setup app", status.error());
  return *status;
}

}  // namespace lumeto::app
