// The "window" and "webview" plugins: queries about windows, monitors and web views. The toolkit
// side sits behind small backend interfaces so that the answers can be checked without a display.
#pragma once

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
  struct Commands;  // the command table, in the .cpp: every command runs on the main thread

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
  struct Commands;  // the command table, in the .cpp: every command runs on the main thread

  Result<J> all_webviews(const Invocation& inv);
  Result<J> toggle_devtools(const Invocation& inv);
  Result<PixelRect> bounds_argument(const Invocation& inv);
  Result<J> position(const Invocation& inv);
  Result<J> size(const Invocation& inv);

  std::unique_ptr<WebviewBackend> backend_;
  MainThreadRunner on_main_;
};

}  // namespace lumeto::bridge
