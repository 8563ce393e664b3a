/*
 * Builds the page-side bridge scripts: embedded sources are copied as they stand or have their
 * @NAME@ placeholders filled with per-process values, and small host scripts that add, remove and
 * dispatch event listeners are assembled as text. Every fill value is already a JavaScript
 * literal, a quoted string or serialised JSON, so it is inserted without further escaping. The
 * four bridge scripts come back in a fixed order that callers keep when adding them at document
 * start.
 */
#include "bridge/page_scripts.hpp"

#include "bridge/message.hpp"
#include "bridge/page_script_sources.hpp"
#include "bridge/scheme.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {

// Works in a single left-to-right pass, and text taken from `values` is never rescanned, so a
// value that contains "@X@" stays literal. An '@' with no closing '@', or whose name is not a key,
// is copied as one character and the scan resumes right after it. For example, "a@b@FOO@" with
// only FOO mapped copies "a@b", then replaces "@FOO@". If a key appears twice, the first pair
// wins.
std::string fill_placeholders(std::string_view text,
                              const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '@') {
      std::size_t end = text.find('@', i + 1);
      if (end != std::string_view::npos) {
        std::string_view name = text.substr(i + 1, end - i - 1);
        bool replaced = false;
        for (const auto& [k, v] : values) {
          if (k == name) {
            out += v;
            replaced = true;
            break;
          }
        }
        if (replaced) {
          i = end + 1;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

std::vector<std::string> bridge_page_scripts(const BridgeScriptValues& values) {
  // Values are stored as complete literals, quotes included, so each placeholder in a source
  // stands for a whole expression.
  const std::vector<std::pair<std::string, std::string>> fill = {
      {"INVOKE_KEY", js_string_literal(values.invoke_key)},
      {"OS_NAME", js_string_literal("linux")},
      {"CHANNEL_FETCH_KEY", js_string_literal(settings::kChannelFetchKey)},
      {"WINDOW_LABEL", dump_json_or_error(nlohmann::json(values.window_label))},
      {"WEBVIEW_LABEL", dump_json_or_error(nlohmann::json(values.webview_label))},
  };
  // The marker and start-up sources are copied unchanged; only the transport and metadata sources
  // are filled.
  return {
      std::string(js::k_marker),
      fill_placeholders(js::k_transport, fill),
      fill_placeholders(js::k_metadata, fill),
      std::string(js::k_startup),
  };
}

std::string ipc_global_script() {
  return std::string(js::k_ipc_global);
}
std::string path_plugin_script() {
  return std::string(js::k_path_plugin);
}
std::string event_plugin_script() {
  return std::string(js::k_event_plugin);
}
std::string drag_region_script() {
  return std::string(js::k_drag_region);
}

// The function scope keeps a plugin script's top-level declarations from becoming page globals.
std::string wrap_plugin_script(std::string_view script) {
  return "(function () { " + std::string(script) + " })();";
}

std::string event_listen_script(std::string_view event, std::uint64_t event_id,
                                const nlohmann::json& target, std::uint32_t handler_id) {
  const std::string e = js_string_literal(event);
  const std::string registry(settings::kEventListeners);
  // The registry is created on first use as a window property named by kEventListeners with its
  // "window." prefix removed. defineProperty with only a value makes it non-writable and
  // non-enumerable. Object.create(null) keeps inherited names such as "toString" out of event and
  // id lookups. Listening again with the same event and id overwrites the earlier record.
  return "(function () { if (" + registry + " === undefined) Object.defineProperty(window, " +
         js_string_literal(registry.substr(std::string_view("window.").size())) +
         ", { value: Object.create(null) }); const registry = " + registry + "; if (registry[" + e +
         "] === undefined) registry[" + e + "] = Object.create(null); registry[" + e + "][" +
         std::to_string(event_id) + "] = { target: " + dump_json_or_error(target) +
         ", handlerId: " + std::to_string(handler_id) + " }; })();";
}

std::string event_unlisten_script(std::string_view event, std::uint64_t event_id) {
  return std::string(settings::kEventPluginObject) + ".unregisterListener(" +
         js_string_literal(event) + ", " + std::to_string(event_id) + ")";
}

std::string event_dispatch_script(const nlohmann::json& event_record,
                                  const std::vector<std::uint64_t>& listener_ids) {
  // Ids are written as a JavaScript array literal, e.g. {3, 7} gives "[3,7]" and no ids gives
  // "[]".
  std::string ids = "[";
  for (std::size_t i = 0; i < listener_ids.size(); ++i) {
    if (i > 0) ids += ',';
    ids += std::to_string(listener_ids[i]);
  }
  ids += ']';
  return std::string(settings::kEventDispatch) + "(" + dump_json_or_error(event_record) + ", " +
         ids + ")";
}

}  // namespace lumeto::bridge
