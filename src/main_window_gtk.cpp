#include "platform/url.hpp"
#include "settings/app_settings.hpp"
#include "shell/window_gtk.hpp"
#include "src/main_window.hpp"
#include "src/navigation.hpp"
#include "src/startup.hpp"

namespace lumeto::app {

Status<> open_main_window(shell::App& app) {
  const settings::AppSettings& settings = *app.context().settings;
  auto start = url::parse(settings.start_url);
  if (!start) fail_startup("START_URL v\u00e1lida", start.error());

  shell::WindowSpec spec;
  spec.label = std::string(settings::kMainLabel);
  spec.url = start->href();
  spec.title = std::string(settings.display_name);
  spec.width = settings::kWindowWidth;
  spec.height = settings::kWindowHeight;
  spec.min_width = settings::kWindowMinWidth;
  spec.min_height = settings::kWindowMinHeight;
  static desktop::HandOffQueue hand_off;  // lives until exit, finishing queued hand-offs
  spec.navigation_filter = [](const url::Url& address) {
    return app::decide_navigation(address, hand_off);
  };
  if (auto s = shell::create_window(app, std::move(spec)); !s) return s;
  return ok();
}

}  // namespace lumeto::app
