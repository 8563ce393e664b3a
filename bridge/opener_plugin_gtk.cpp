// The opener as the program runs it: desktop launchers, detached programs, the session bus and
// the shared worker pool.
#include <glib.h>

#include "bridge/opener_plugin.hpp"
#include "bridge/program_start.hpp"
#include "bridge/reveal_gtk.hpp"
#include "settings/user_dirs.hpp"
#include "shell/worker_pool.hpp"
#include "src/launcher.hpp"

namespace lumeto::bridge {
namespace {

// The per-user directories that path variables of scope entries may name.
Result<std::string> user_directory(std::uint64_t code) {
  Environment env = Environment::process();
  switch (code) {
    case 2:
      return base_dir(UserDir::kCache, env);
    case 3:
      return base_dir(UserDir::kConfig, env);
    case 4:
      return base_dir(UserDir::kData, env);
    case 5:
      return base_dir(UserDir::kLocalData, env);
    case 12:
      return std::string(g_get_tmp_dir());
    case 13:
      return app_dir(UserDir::kConfig, env);
    case 14:
      return app_dir(UserDir::kData, env);
    case 15:
      return app_dir(UserDir::kLocalData, env);
    case 16:
      return app_dir(UserDir::kCache, env);
    case 17:
      return app_dir(UserDir::kLog, env);
    case 21:
      return home_dir(env);
    default:
      return error("unknown path");
  }
}

OpenerBackends desktop_backends() {
  OpenerBackends b;
  b.hand_off = [](std::string_view target) { return nav::hand_off_to_desktop(target); };
  b.start_program = start_detached;
  b.reveal = [](const std::vector<std::string>& paths) { return reveal_items_in_dir(paths); };
  b.run_blocking = shell::run_on_worker;
  b.directory = user_directory;
  return b;
}

}  // namespace

OpenerPlugin::OpenerPlugin() : OpenerPlugin(desktop_backends()) {}

}  // namespace lumeto::bridge
