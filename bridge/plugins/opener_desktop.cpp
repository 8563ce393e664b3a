// The opener as the program runs it: desktop launchers, detached programs, the session bus and
// the shared worker pool.
#include "bridge/plugins/opener_plugin.hpp"
#include "platform/desktop/launcher.hpp"
#include "platform/desktop/program_start.hpp"
#include "platform/desktop/reveal_bus.hpp"
#include "platform/worker_pool.hpp"
#include "settings/user_dirs.hpp"

namespace lumeto::bridge {
namespace {

OpenerBackends desktop_backends() {
  OpenerBackends b;
  b.hand_off = [](std::string_view target) { return desktop::hand_off_to_desktop(target); };
  b.start_program = desktop::start_detached;
  b.reveal = [](const std::vector<std::string>& paths) {
    return desktop::reveal_items_in_dir(paths);
  };
  b.run_blocking = run_on_worker;
  b.directory = [](std::uint64_t code) {
    return settings::base_directory(code, settings::Environment::process());
  };
  return b;
}

}  // namespace

OpenerPlugin::OpenerPlugin() : OpenerPlugin(desktop_backends()) {}

}  // namespace lumeto::bridge
