#include "bridge/plugins/window_plugin.hpp"

#include <algorithm>
#include <array>

#include "bridge/page_scripts.hpp"
#include "bridge/plugins/args.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;

J size_json(const PixelRect& r) {
  return J{{"width", r.width}, {"height", r.height}};
}
J position_json(const PixelRect& r) {
  return J{{"x", r.x}, {"y", r.y}};
}

constexpr std::array<std::string_view, 28> kWindowCommands{
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize"};
constexpr std::array<std::string_view, 4> kWebviewCommands{
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

// Answers a known command on the main thread and responds from there.
template <std::size_t N>
bool run_query(const Invocation& inv, const std::array<std::string_view, N>& known,
               const MainThreadRunner& on_main,
               std::function<std::optional<Result<J>>(Invocation&)> answer) {
  if (std::find(known.begin(), known.end(), inv.command) == known.end()) return false;
  auto work = [call = inv, answer = std::move(answer)]() mutable {
    auto result = answer(call);
    if (!result) result = Result<J>(error("Command " + call.command + " not found"));
    call.respond(*result ? BridgeResponse::ok_value(**result)
                         : BridgeResponse::fail((*result).error()));
  };
  if (on_main) {
    on_main(std::move(work));
  } else {
    work();
  }
  return true;
}

}  // namespace

J monitor_json(const MonitorInfo& m) {
  return J{
      {"name", m.name ? J(*m.name) : J(nullptr)},
      {"size", size_json(m.geometry)},
      {"position", position_json(m.geometry)},
      {"workArea", J{{"position", position_json(m.work_area)}, {"size", size_json(m.work_area)}}},
      {"scaleFactor", m.scale_factor}};
}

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

std::optional<Result<J>> WindowPlugin::answer(Invocation& inv) {
  const std::string& c = inv.command;
  if (c == "activity_name" || c == "scene_identifier") {
    return Result<J>(error(c + " has no meaning on Linux"));
  }
  if (c == "get_all_windows") return Result<J>(J(backend_->labels()));
  if (c == "available_monitors") {
    J out = J::array();
    for (const auto& m : backend_->monitors()) out.push_back(monitor_json(m));
    return Result<J>(out);
  }
  if (c == "primary_monitor") {
    auto m = backend_->primary_monitor();
    return Result<J>(m ? monitor_json(*m) : J(nullptr));
  }
  if (c == "monitor_from_point") {
    PixelPoint p;
    for (auto [name, field] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}}) {
      auto v = argument(inv, name, true);
      if (!v) return Result<J>(error(v.error()));
      if (!(*v)->is_number()) {
        return Result<J>(error(invalid_args_text(name, c, "expected a number")));
      }
      *field = (*v)->get<double>();
    }
    auto m = monitor_at(backend_->monitors(), p);
    return Result<J>(m ? monitor_json(*m) : J(nullptr));
  }
  if (c == "cursor_position") {
    auto p = backend_->cursor_position();
    if (!p) return Result<J>(error("the cursor position is not available"));
    return Result<J>(J{{"x", p->x}, {"y", p->y}});
  }

  using Read = J (*)(const WindowFacts&);
  static const std::vector<std::pair<std::string_view, Read>> kFacts = {
      {"inner_size", [](const WindowFacts& f) { return size_json(f.inner); }},
      {"outer_size", [](const WindowFacts& f) { return size_json(f.outer); }},
      {"inner_position", [](const WindowFacts& f) { return position_json(f.inner); }},
      {"outer_position", [](const WindowFacts& f) { return position_json(f.outer); }},
      {"scale_factor", [](const WindowFacts& f) { return J(f.scale_factor); }},
      {"is_fullscreen", [](const WindowFacts& f) { return J(f.fullscreen); }},
      {"is_minimized", [](const WindowFacts& f) { return J(f.minimized); }},
      {"is_maximized", [](const WindowFacts& f) { return J(f.maximized); }},
      {"is_focused", [](const WindowFacts& f) { return J(f.focused); }},
      {"is_decorated", [](const WindowFacts& f) { return J(f.decorated); }},
      {"is_resizable", [](const WindowFacts& f) { return J(f.resizable); }},
      {"is_maximizable", [](const WindowFacts& f) { return J(f.maximizable); }},
      {"is_minimizable", [](const WindowFacts& f) { return J(f.minimizable); }},
      {"is_closable", [](const WindowFacts& f) { return J(f.closable); }},
      {"is_visible", [](const WindowFacts& f) { return J(f.visible); }},
      {"is_enabled", [](const WindowFacts& f) { return J(f.enabled); }},
      {"is_always_on_top", [](const WindowFacts& f) { return J(f.always_on_top); }},
      {"title", [](const WindowFacts& f) { return J(f.title); }},
      {"theme", [](const WindowFacts& f) { return J(f.dark ? "dark" : "light"); }},
  };
  const bool per_window =
      c == "current_monitor" || c == "internal_toggle_maximize" ||
      std::any_of(kFacts.begin(), kFacts.end(), [&](const auto& row) { return row.first == c; });
  if (!per_window) return std::nullopt;

  // The window named by `label`, else the caller's own.
  auto label = string_argument(inv, "label", false);
  if (!label) return Result<J>(error(label.error()));
  const std::string window = label->value_or(inv.window_label);

  if (c == "internal_toggle_maximize") {
    if (!backend_->toggle_maximize(window))
      return Result<J>(error(std::string(kWindowNotFoundText)));
    return Result<J>(J(nullptr));
  }
  auto facts = backend_->facts(window);
  if (!facts) return Result<J>(error(std::string(kWindowNotFoundText)));
  if (c == "current_monitor") {
    auto m = backend_->current_monitor(window);
    return Result<J>(m ? monitor_json(*m) : J(nullptr));
  }
  for (const auto& [name, read] : kFacts) {
    if (name == c) return Result<J>(read(*facts));
  }
  return std::nullopt;
}

bool WindowPlugin::handle_command(Invocation& inv) {
  return run_query(inv, kWindowCommands, on_main_,
                   [this](Invocation& i) { return answer(i); });
}

WebviewPlugin::WebviewPlugin(std::unique_ptr<WebviewBackend> backend, MainThreadRunner on_main)
    : backend_(std::move(backend)), on_main_(std::move(on_main)) {}

std::optional<Result<J>> WebviewPlugin::answer(Invocation& inv) {
  const std::string& c = inv.command;
  if (c == "internal_toggle_devtools") return Result<J>(J(nullptr));  // developer tools are off
  if (c == "get_all_webviews") {
    J out = J::array();
    for (const auto& w : backend_->webviews()) {
      out.push_back(J{{"label", w.label}, {"windowLabel", w.window_label}});
    }
    return Result<J>(out);
  }
  if (c != "webview_position" && c != "webview_size") return std::nullopt;
  auto label = string_argument(inv, "label", false);
  if (!label) return Result<J>(error(label.error()));
  auto bounds = backend_->bounds(label->value_or(inv.webview_label));
  if (!bounds) return Result<J>(error(std::string(kWebviewNotFoundText)));
  return Result<J>(c == "webview_size" ? size_json(*bounds) : position_json(*bounds));
}

bool WebviewPlugin::handle_command(Invocation& inv) {
  return run_query(inv, kWebviewCommands, on_main_,
                   [this](Invocation& i) { return answer(i); });
}

}  // namespace lumeto::bridge
