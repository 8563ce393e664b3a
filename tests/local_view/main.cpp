// Test-only build of the application whose window shows the local origin instead of the
// service. Everything else (plugins, grants, bridge, content) is the shipped code; only the
// start address and the navigation filter differ, so tests and benchmarks can act as one of our
// own local pages.
#include "app/run_app.hpp"
#include "content/local_asset.hpp"
#include "settings/app_settings.hpp"
#include "shell/window_gtk.hpp"

namespace {

lumeto::Status<> open_local_window(lumeto::shell::App& app) {
  lumeto::shell::WindowSpec spec;
  spec.label = std::string(lumeto::settings::kMainLabel);
  spec.url = std::string(lumeto::settings::kLocalScheme) + "://localhost/";
  spec.title = std::string(app.context().settings->display_name);
  spec.width = app.context().main_view->min_width;
  spec.height = app.context().main_view->min_height;
  // Local pages may go anywhere the test sends them; nothing is handed to the desktop.
  spec.navigation_filter = [](const lumeto::shell::NavigationEvent&) { return true; };
  return lumeto::shell::create_window(app, std::move(spec));
}

}  // namespace

int main(int argc, char** argv) {
  return lumeto::app::run_app(argc, argv, open_local_window);
}
