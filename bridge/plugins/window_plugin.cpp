/*
 * Implements the "window" and "webview" plugins. Every row in both command tables is marked for
 * the main thread, and on_main_ is passed to run_command with them. Each handler queries its
 * backend and shapes the result as JSON. Window-scoped queries go through window_argument and
 * with_facts: these pick the window from "label" or the caller's own label, fetch one WindowFacts
 * snapshot and apply a reader, and fact<> builds such readers from WindowFacts fields or the
 * static converters. A missing window or web view is an error, while a missing monitor answers
 * null.
 */
#include "bridge/plugins/window_plugin.hpp"

#include <algorithm>
#include <array>

#include "bridge/arguments.hpp"
#include "bridge/page_scripts.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

// Shared by window, monitor and web view answers, so every size reads {width, height} and every
// position reads {x, y}.
J size_json(const PixelRect& r) {
  return J{{"width", r.width}, {"height", r.height}};
}
J position_json(const PixelRect& r) {
  return J{{"x", r.x}, {"y", r.y}};
}

}  // namespace

// The work area uses the same position/size shape as the geometry. A monitor without a name gets
// "name": null rather than losing the key.
J monitor_json(const MonitorInfo& m) {
  return J{
      {"name", m.name ? J(*m.name) : J(nullptr)},
      {"size", size_json(m.geometry)},
      {"position", position_json(m.geometry)},
      {"workArea", J{{"position", position_json(m.work_area)}, {"size", size_json(m.work_area)}}},
      {"scaleFactor", m.scale_factor}};
}

// Uses half-open bounds: the left and top edges are inside, the right and bottom edges are not.
// For a monitor at x 0 with width 1920, the point x = 1920 belongs to the neighbour on the right.
// With overlapping monitors, the first in list order wins. The edges are summed in double so that
// x + width cannot overflow int.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, PixelPoint p) {
  for (const auto& m : monitors) {
    const auto& g = m.geometry;
    if (p.x >= g.x && p.y >= g.y && p.x < static_cast<double>(g.x) + g.width &&
        p.y < static_cast<double>(g.y) + g.height) {
      return m;
    }
  }
  return std::nullopt;
}

WindowPlugin::WindowPlugin(std::unique_ptr<WindowBackend> backend, MainThreadRunner on_main)
    : backend_(std::move(backend)), on_main_(std::move(on_main)) {}

std::string WindowPlugin::page_script() const {
  return drag_region_script();
}

struct WindowPlugin::Commands {
  using W = WindowPlugin;
  static constexpr auto kMain = Thread::kMain;
  // The window asked about: `label`, else the caller's own.
  static constexpr ArgList kWindow{{"label", ArgType::kString, Presence::kOptional}};
  // fact<> with a WindowFacts member answers that field as JSON; with one of the static
  // converters, it answers the converter's JSON.
  static constexpr auto kRows = std::to_array<Command<W>>({
      {"get_all_windows", &W::all_windows, {}, kMain},
      {"scale_factor", &W::fact<&WindowFacts::scale_factor>, kWindow, kMain},
      {"inner_position", &W::fact<&W::inner_position>, kWindow, kMain},
      {"outer_position", &W::fact<&W::outer_position>, kWindow, kMain},
      {"inner_size", &W::fact<&W::inner_size>, kWindow, kMain},
      {"outer_size", &W::fact<&W::outer_size>, kWindow, kMain},
      {"is_fullscreen", &W::fact<&WindowFacts::fullscreen>, kWindow, kMain},
      {"is_minimized", &W::fact<&WindowFacts::minimized>, kWindow, kMain},
      {"is_maximized", &W::fact<&WindowFacts::maximized>, kWindow, kMain},
      {"is_focused", &W::fact<&WindowFacts::focused>, kWindow, kMain},
      {"is_decorated", &W::fact<&WindowFacts::decorated>, kWindow, kMain},
      {"is_resizable", &W::fact<&WindowFacts::resizable>, kWindow, kMain},
      {"is_maximizable", &W::fact<&WindowFacts::maximizable>, kWindow, kMain},
      {"is_minimizable", &W::fact<&WindowFacts::minimizable>, kWindow, kMain},
      {"is_closable", &W::fact<&WindowFacts::closable>, kWindow, kMain},
      {"is_visible", &W::fact<&WindowFacts::visible>, kWindow, kMain},
      {"is_enabled", &W::fact<&WindowFacts::enabled>, kWindow, kMain},
      {"title", &W::fact<&WindowFacts::title>, kWindow, kMain},
      {"current_monitor", &W::current_monitor, kWindow, kMain},
      {"primary_monitor", &W::primary_monitor, {}, kMain},
      {"monitor_from_point",
       &W::monitor_from_point,
       {{"x", ArgType::kNumber}, {"y", ArgType::kNumber}},
       kMain},
      {"available_monitors", &W::available_monitors, {}, kMain},
      {"cursor_position", &W::cursor_position, {}, kMain},
      {"theme", &W::fact<&W::theme>, kWindow, kMain},
      {"is_always_on_top", &W::fact<&WindowFacts::always_on_top>, kWindow, kMain},
      {"activity_name", &W::not_on_linux, {}, kMain},
      {"scene_identifier", &W::not_on_linux, {}, kMain},
      {"internal_toggle_maximize", &W::toggle_maximize, kWindow, kMain},
  });
};

bool WindowPlugin::handle_command(Invocation& inv) {
  // on_main_ is handed over so that rows marked kMain run through it.
  return run_command(*this, Commands::kRows, inv, on_main_);
}

Result<J> WindowPlugin::not_on_linux(const Invocation& inv) {
  // Both activity_name and scene_identifier always answer an error naming the command.
  return error(inv.command + " has no meaning on Linux");
}

Result<J> WindowPlugin::all_windows(const Invocation&) {
  return J(backend_->labels());
}

Result<J> WindowPlugin::available_monitors(const Invocation&) {
  J out = J::array();
  for (const auto& m : backend_->monitors()) out.push_back(monitor_json(m));
  return out;
}

Result<J> WindowPlugin::primary_monitor(const Invocation&) {
  auto m = backend_->primary_monitor();
  // A missing primary monitor is answered with null, not an error.
  return m ? monitor_json(*m) : J(nullptr);
}

Result<J> WindowPlugin::monitor_from_point(const Invocation& inv) {
  PixelPoint p;
  // Reads "x" and then "y" through pointers into p, and stops at the first argument that cannot be
  // read as a number.
  for (auto [name, field] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}}) {
    auto v = args::required<double>(inv, name);
    if (!v) return error(v.error());
    *field = *v;
  }
  auto m = monitor_at(backend_->monitors(), p);
  return m ? monitor_json(*m) : J(nullptr);
}

Result<J> WindowPlugin::cursor_position(const Invocation&) {
  auto p = backend_->cursor_position();
  // Unlike the monitor queries, an unavailable cursor is an error rather than null.
  if (!p) return error("the cursor position is not available");
  return J{{"x", p->x}, {"y", p->y}};
}

// The window named by `label`, else the caller's own.
Result<std::string> WindowPlugin::window_argument(const Invocation& inv) {
  auto label = args::optional<std::string>(inv, "label");
  if (!label) return error(label.error());
  // Without "label", the caller's window_label is used. An error from reading "label" is passed
  // back unchanged.
  return label->value_or(inv.window_label);
}

Result<J> WindowPlugin::toggle_maximize(const Invocation& inv) {
  auto window = window_argument(inv);
  if (!window) return error(window.error());
  // The backend returns false for an unknown label, and that becomes the "window not found" error.
  if (!backend_->toggle_maximize(*window)) return error(std::string(kWindowNotFoundText));
  return J(nullptr);
}

Result<J> WindowPlugin::current_monitor(const Invocation& inv) {
  auto window = window_argument(inv);
  if (!window) return error(window.error());
  // The facts lookup only tells an unknown window (error) apart from a known window that has no
  // current monitor (null).
  if (!backend_->facts(*window)) return error(std::string(kWindowNotFoundText));
  auto m = backend_->current_monitor(*window);
  return m ? monitor_json(*m) : J(nullptr);
}

// Takes a plain function pointer; the captureless lambda made by fact<> converts to it.
Result<J> WindowPlugin::with_facts(const Invocation& inv, J (*read)(const WindowFacts&)) {
  auto window = window_argument(inv);
  if (!window) return error(window.error());
  auto facts = backend_->facts(*window);
  if (!facts) return error(std::string(kWindowNotFoundText));
  return read(*facts);
}

J WindowPlugin::inner_size(const WindowFacts& f) {
  return size_json(f.inner);
}
J WindowPlugin::outer_size(const WindowFacts& f) {
  return size_json(f.outer);
}
J WindowPlugin::inner_position(const WindowFacts& f) {
  return position_json(f.inner);
}
J WindowPlugin::outer_position(const WindowFacts& f) {
  return position_json(f.outer);
}
J WindowPlugin::theme(const WindowFacts& f) {
  // Only the dark flag is consulted; anything else is reported as "light".
  return J(f.dark ? "dark" : "light");
}

// Holds its own backend and main-thread runner, separately from WindowPlugin.
WebviewPlugin::WebviewPlugin(std::unique_ptr<WebviewBackend> backend, MainThreadRunner on_main)
    : backend_(std::move(backend)), on_main_(std::move(on_main)) {}

struct WebviewPlugin::Commands {
  using W = WebviewPlugin;
  static constexpr auto kMain = Thread::kMain;
  // The web view asked about: `label`, else the caller's own.
  static constexpr ArgList kWebview{{"label", ArgType::kString, Presence::kOptional}};
  static constexpr auto kRows = std::to_array<Command<W>>({
      {"get_all_webviews", &W::all_webviews, {}, kMain},
      {"webview_position", &W::position, kWebview, kMain},
      {"webview_size", &W::size, kWebview, kMain},
      {"internal_toggle_devtools", &W::toggle_devtools, {}, kMain},
  });
};

bool WebviewPlugin::handle_command(Invocation& inv) {
  // As with the window plugin, on_main_ runs the rows marked kMain.
  return run_command(*this, Commands::kRows, inv, on_main_);
}

Result<J> WebviewPlugin::all_webviews(const Invocation&) {
  J out = J::array();
  for (const auto& w : backend_->webviews()) {
    // One {label, windowLabel} object per web view, in the order the backend lists them.
    out.push_back(J{{"label", w.label}, {"windowLabel", w.window_label}});
  }
  return out;
}

Result<J> WebviewPlugin::toggle_devtools(const Invocation&) {
  // Answers null and does not call the backend.
  return J(nullptr);  // developer tools are off
}

Result<PixelRect> WebviewPlugin::bounds_argument(const Invocation& inv) {
  auto label = args::optional<std::string>(inv, "label");
  if (!label) return error(label.error());
  // Without "label", this falls back to the caller's webview_label, not its window label.
  auto bounds = backend_->bounds(label->value_or(inv.webview_label));
  if (!bounds) return error(std::string(kWebviewNotFoundText));
  return *bounds;
}

Result<J> WebviewPlugin::position(const Invocation& inv) {
  auto bounds = bounds_argument(inv);
  if (!bounds) return error(bounds.error());
  // The position is in the web view's own window, as the backend reports it.
  return position_json(*bounds);
}

Result<J> WebviewPlugin::size(const Invocation& inv) {
  auto bounds = bounds_argument(inv);
  if (!bounds) return error(bounds.error());
  // The size comes from the same bounds lookup, so an unknown label fails the same way.
  return size_json(*bounds);
}

}  // namespace lumeto::bridge
