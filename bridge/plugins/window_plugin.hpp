// The "window" and "webview" plugins: queries about windows, monitors and web views. The toolkit
// side sits behind small backend interfaces so that the answers can be checked without a display.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Physical pixels throughout.
struct PixelPoint {
  double x = 0, y = 0;
};
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PixelRect geometry;
  PixelRect work_area;
  double scale_factor = 1;
};
nlohmann::json monitor_json(const MonitorInfo& m);

// The monitor whose physical area holds the point, if any.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, PixelPoint p);

struct WindowFacts {
  PixelRect inner;  // position and size of the content area
  PixelRect outer;  // including the frame
  double scale_factor = 1;
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true;
  bool closable = true, visible = true, enabled = true, always_on_top = false;
  std::string title;
  bool dark = false;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual std::vector<std::string> labels() = 0;
  virtual std::optional<WindowFacts> facts(const std::string& label) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::optional<MonitorInfo> current_monitor(const std::string& label) = 0;
  virtual std::optional<PixelPoint> cursor_position() = 0;
  // False when there is no such window.
  virtual bool toggle_maximize(const std::string& label) = 0;
};

// Runs toolkit work on the main thread (now, when already there).
using MainThreadRunner = std::function<void(std::function<void()>)>;

inline constexpr std::string_view kWindowNotFoundText = "window not found";
inline constexpr std::string_view kWebviewNotFoundText = "webview not found";

class WindowPlugin final : public Plugin {
 public:
  WindowPlugin(std::unique_ptr<WindowBackend> backend, MainThreadRunner on_main);
  std::string_view name() const override { return "window"; }
  std::string page_script() const override;  // the drag-region script
  bool handle_command(Invocation& inv) override;

 private:
  using J = nlohmann::json;
  // Every command is a query answered on the main thread.
  using Query = Result<J> (WindowPlugin::*)(const Invocation&);
  void on_main(Invocation& inv, Query query);
  template <Query query>
  void main_thread(Invocation& inv) {
    on_main(inv, query);
  }

  Result<J> not_on_linux(const Invocation& inv);
  Result<J> all_windows(const Invocation& inv);
  Result<J> available_monitors(const Invocation& inv);
  Result<J> primary_monitor(const Invocation& inv);
  Result<J> monitor_from_point(const Invocation& inv);
  Result<J> cursor_position(const Invocation& inv);
  Result<J> toggle_maximize(const Invocation& inv);
  Result<J> current_monitor(const Invocation& inv);

  // Facts of the window named by the `label` argument, else the caller's own.
  Result<std::string> window_argument(const Invocation& inv);
  Result<J> with_facts(const Invocation& inv, J (*read)(const WindowFacts&));
  // `Read`: a field of WindowFacts or a function of them.
  template <auto Read>
  Result<J> fact(const Invocation& inv) {
    return with_facts(inv, [](const WindowFacts& f) { return J(std::invoke(Read, f)); });
  }
  static J inner_size(const WindowFacts& f);
  static J outer_size(const WindowFacts& f);
  static J inner_position(const WindowFacts& f);
  static J outer_position(const WindowFacts& f);
  static J theme(const WindowFacts& f);

  template <auto Read>
  static constexpr auto kFact = &WindowPlugin::main_thread<&WindowPlugin::fact<Read>>;

  static constexpr std::array<Command<WindowPlugin>, 28> kCommands{{
      {"get_all_windows", &WindowPlugin::main_thread<&WindowPlugin::all_windows>},
      {"scale_factor", kFact<&WindowFacts::scale_factor>},
      {"inner_position", kFact<&WindowPlugin::inner_position>},
      {"outer_position", kFact<&WindowPlugin::outer_position>},
      {"inner_size", kFact<&WindowPlugin::inner_size>},
      {"outer_size", kFact<&WindowPlugin::outer_size>},
      {"is_fullscreen", kFact<&WindowFacts::fullscreen>},
      {"is_minimized", kFact<&WindowFacts::minimized>},
      {"is_maximized", kFact<&WindowFacts::maximized>},
      {"is_focused", kFact<&WindowFacts::focused>},
      {"is_decorated", kFact<&WindowFacts::decorated>},
      {"is_resizable", kFact<&WindowFacts::resizable>},
      {"is_maximizable", kFact<&WindowFacts::maximizable>},
      {"is_minimizable", kFact<&WindowFacts::minimizable>},
      {"is_closable", kFact<&WindowFacts::closable>},
      {"is_visible", kFact<&WindowFacts::visible>},
      {"is_enabled", kFact<&WindowFacts::enabled>},
      {"title", kFact<&WindowFacts::title>},
      {"current_monitor", &WindowPlugin::main_thread<&WindowPlugin::current_monitor>},
      {"primary_monitor", &WindowPlugin::main_thread<&WindowPlugin::primary_monitor>},
      {"monitor_from_point", &WindowPlugin::main_thread<&WindowPlugin::monitor_from_point>},
      {"available_monitors", &WindowPlugin::main_thread<&WindowPlugin::available_monitors>},
      {"cursor_position", &WindowPlugin::main_thread<&WindowPlugin::cursor_position>},
      {"theme", kFact<&WindowPlugin::theme>},
      {"is_always_on_top", kFact<&WindowFacts::always_on_top>},
      {"activity_name", &WindowPlugin::main_thread<&WindowPlugin::not_on_linux>},
      {"scene_identifier", &WindowPlugin::main_thread<&WindowPlugin::not_on_linux>},
      {"internal_toggle_maximize", &WindowPlugin::main_thread<&WindowPlugin::toggle_maximize>},
  }};

  std::unique_ptr<WindowBackend> backend_;
  MainThreadRunner on_main_;
};

struct WebviewInfo {
  std::string label;
  std::string window_label;
};

class WebviewBackend {
 public:
  virtual ~WebviewBackend() = default;
  virtual std::vector<WebviewInfo> webviews() = 0;
  // Position in its window and size, physical pixels.
  virtual std::optional<PixelRect> bounds(const std::string& label) = 0;
};

class WebviewPlugin final : public Plugin {
 public:
  WebviewPlugin(std::unique_ptr<WebviewBackend> backend, MainThreadRunner on_main);
  std::string_view name() const override { return "webview"; }
  bool handle_command(Invocation& inv) override;

 private:
  using J = nlohmann::json;
  // Every command is a query answered on the main thread.
  using Query = Result<J> (WebviewPlugin::*)(const Invocation&);
  void on_main(Invocation& inv, Query query);
  template <Query query>
  void main_thread(Invocation& inv) {
    on_main(inv, query);
  }

  Result<J> all_webviews(const Invocation& inv);
  Result<J> toggle_devtools(const Invocation& inv);
  Result<PixelRect> bounds_argument(const Invocation& inv);
  Result<J> position(const Invocation& inv);
  Result<J> size(const Invocation& inv);

  static constexpr std::array<Command<WebviewPlugin>, 4> kCommands{{
      {"get_all_webviews", &WebviewPlugin::main_thread<&WebviewPlugin::all_webviews>},
      {"webview_position", &WebviewPlugin::main_thread<&WebviewPlugin::position>},
      {"webview_size", &WebviewPlugin::main_thread<&WebviewPlugin::size>},
      {"internal_toggle_devtools", &WebviewPlugin::main_thread<&WebviewPlugin::toggle_devtools>},
  }};

  std::unique_ptr<WebviewBackend> backend_;
  MainThreadRunner on_main_;
};

}  // namespace lumeto::bridge
