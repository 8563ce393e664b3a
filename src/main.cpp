// Process entry: the application with its one window on the service's dashboard.
#include "src/main_window.hpp"
#include "src/run_app.hpp"

int main(int argc, char** argv) {
  return lumeto::app::run_app(argc, argv, lumeto::app::open_main_window,
                              lumeto::app::open_in_main_window);
}
