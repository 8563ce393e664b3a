// Prints the page scripts exactly as the application fills them in, as one JSON object, for the
// Node tests that run them against a fake window.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridge/page_scripts.hpp"

int main(int argc, char** argv) {
  lumeto::bridge::BridgeScriptValues values;
  values.invoke_key = argc > 1 ? argv[1] : "0123456789abcdefghij";
  nlohmann::json out;
  out["bridge"] = lumeto::bridge::bridge_page_scripts(values);
  out["ipc"] = lumeto::bridge::ipc_global_script();
  out["plugins"] = {lumeto::bridge::wrap_plugin_script(lumeto::bridge::path_plugin_script()),
                    lumeto::bridge::wrap_plugin_script(lumeto::bridge::event_plugin_script())};
  std::puts(out.dump().c_str());
  return 0;
}
