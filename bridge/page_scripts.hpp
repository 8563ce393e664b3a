// The page-side scripts of the bridge, embedded at build time and filled in per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/names.hpp"

namespace lumeto::bridge {

struct BridgeScriptValues {
  std::string invoke_key;
  std::string window_label{settings::kMainLabel};
  std::string webview_label{settings::kMainLabel};
};

// The bridge scripts in the order they are added at document start (top-level frame only):
// marker and bridge object, transport, metadata, start-up script.
std::vector<std::string> bridge_page_scripts(const BridgeScriptValues& values);

// The global `ipc` object of the message channel (also top-level frame only).
std::string ipc_global_script();

// Plugin page scripts, unwrapped (see wrap_plugin_script).
std::string path_plugin_script();
std::string event_plugin_script();
std::string drag_region_script();  // the window plugin's

// "(function () { " + script + " })();"
std::string wrap_plugin_script(std::string_view script);

// Host scripts of the event plugin: add a listener record (creating the registry on first use),
// remove one (unregistering its callback), and deliver an event record to listener ids.
std::string event_listen_script(std::string_view event, std::uint64_t event_id,
                                const nlohmann::json& target, std::uint32_t handler_id);
std::string event_unlisten_script(std::string_view event, std::uint64_t event_id);
std::string event_dispatch_script(const nlohmann::json& event_record,
                                  const std::vector<std::uint64_t>& listener_ids);

// Replaces every "@NAME@" whose NAME is a key of `values` with the mapped text, in one pass.
std::string fill_placeholders(std::string_view text,
                              const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace lumeto::bridge
