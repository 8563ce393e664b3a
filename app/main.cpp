// Process entry: the application with its one window on the service's dashboard.
#include "app/command_line.hpp"
#include "app/main_window.hpp"
#include "app/run_app.hpp"

int main(int argc, char** argv) {
  // Options first: `--version` and `--help` must neither open a window nor touch web data.
  if (auto status = lumeto::app::handle_options(argc, argv)) return *status;
  return lumeto::app::run_app(argc, argv, lumeto::app::open_main_window,
                              lumeto::app::open_in_main_window);
}
