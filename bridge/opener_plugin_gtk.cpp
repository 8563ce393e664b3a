// The opener as the program runs it: desktop launchers, detached programs, the session bus and
// the shared worker pool.
#include "bridge/opener_plugin.hpp"
#include "bridge/program_start.hpp"
#include "bridge/reveal_gtk.hpp"
#include "settings/user_dirs.hpp"
#include "shell/worker_pool.hpp"
#include "src/launcher.hpp"

namespace lumeto::bridge {
namespace {

OpenerBackends desktop_backends() {
  OpenerBackends b;
  b.hand_off = [](std::string_view target) { return nav::hand_off_to_desktop(target); };
  b.start_program = start_detached;
  b.reveal = [](const std::vector<std::string>& paths) { return reveal_items_in_dir(paths); };
  b.run_blocking = shell::run_on_worker;
  b.directory = [](std::uint64_t code) { return base_directory(code, Environment::process()); };
  return b;
}

}  // namespace

OpenerPlugin::OpenerPlugin() : OpenerPlugin(desktop_backends()) {}

}  // namespace lumeto::bridge
