/*
 * Implements the bridge's window and web-view backends over GTK and GDK, each holding a pointer to
 * the App whose window and web-view registries it searches by label. Geometry is reported in
 * physical pixels: GDK rectangles and pointer positions are multiplied by the scale factor of
 * their widget or monitor. The script evaluator moves its work into a task for run_on_main and
 * looks the view up again there, so a view removed meanwhile is skipped. toggle_maximized serves
 * both the backend and other callers.
 */
#include "shell/plugin_backends_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "platform/gref.hpp"
#include "platform/owned_data.hpp"
#include "platform/worker_pool.hpp"
#include "shell/app.hpp"

namespace lumeto::shell {

using namespace bridge;

namespace {

// Scales a rectangle to physical pixels; at scale 2, {10, 20, 300, 200} becomes {20, 40, 600,
// 400}.
PixelRect physical(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// Collects the model name (left at its default when GDK has none), the full and work-area
// rectangles in physical pixels, and the scale factor.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const char* model = gdk_monitor_get_model(monitor);
  if (model != nullptr) info.name = model;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  info.geometry = physical(geometry, scale);
  info.work_area = physical(work, scale);
  info.scale_factor = scale;
  return info;
}

// A null app yields nullopt, just as an unknown label does.
std::optional<GtkWindow*> find_window(App* app, const std::string& label) {
  if (app == nullptr) return std::nullopt;
  return app->windows().find(label);
}

class GtkWindowBackend final : public WindowBackend {
 public:
  explicit GtkWindowBackend(App& app) : app_(&app) {}

  std::vector<std::string> labels() override {
    std::vector<std::string> out;
    for (const auto& [label, window] : app_->windows().all()) out.push_back(label);
    return out;
  }

  // Size comes from the GtkWindow, while position, frame and state come from the GdkWindow. Before
  // the widget is realised there is no GdkWindow, so the position stays 0,0, outer equals inner
  // and every state flag is false.
  std::optional<WindowFacts> facts(const std::string& label) override {
    auto found = find_window(app_, label);
    if (!found) return std::nullopt;
    GtkWindow* window = *found;
    GtkWidget* widget = GTK_WIDGET(window);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowFacts f;
    f.scale_factor = scale;
    GdkRectangle inner{};
    gtk_window_get_size(window, &inner.width, &inner.height);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkWindowState state = static_cast<GdkWindowState>(0);
    GdkRectangle outer = inner;
    if (gdk != nullptr) {
      gdk_window_get_origin(gdk, &inner.x, &inner.y);
      gdk_window_get_frame_extents(gdk, &outer);
      state = gdk_window_get_state(gdk);
    }
    f.inner = physical(inner, scale);
    f.outer = physical(outer, scale);
    f.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    f.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    f.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    f.maximized = gtk_window_is_maximized(window);
    f.focused = gtk_window_is_active(window);
    f.decorated = gtk_window_get_decorated(window);
    f.resizable = gtk_window_get_resizable(window);
    f.maximizable = f.resizable;  // the toolkit ties maximising to resizing
    f.minimizable = true;
    f.closable = gtk_window_get_deletable(window);
    f.visible = gtk_widget_get_visible(widget);
    f.enabled = gtk_widget_get_sensitive(widget);
    const char* title = gtk_window_get_title(window);
    f.title = title != nullptr ? title : "";
    // This is the toolkit-wide dark preference, not a property of this window; it stays false when
    // there are no default settings.
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    }
    f.dark = dark;
    return f;
  }

  std::vector<MonitorInfo> monitors() override {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      // Monitors that GDK returns as null are skipped, so the list can be shorter than the count.
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_info(m));
    }
    return out;
  }

  std::optional<MonitorInfo> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (m == nullptr) return std::nullopt;
    return monitor_info(m);
  }

  std::optional<MonitorInfo> current_monitor(const std::string& label) override {
    auto found = find_window(app_, label);
    GdkDisplay* display = gdk_display_get_default();
    if (!found || display == nullptr) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(*found));
    if (gdk == nullptr) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
    if (m == nullptr) return std::nullopt;
    return monitor_info(m);
  }

  // The position is scaled by the monitor under the floored point, or by 1 when none is there: at
  // scale 2, a pointer at 100.5, 40 reports 201, 80.
  std::optional<PixelPoint> cursor_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::nullopt;
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, static_cast<int>(std::floor(x)),
                                                     static_cast<int>(std::floor(y)));
    const int scale = m != nullptr ? gdk_monitor_get_scale_factor(m) : 1;
    return PixelPoint{x * scale, y * scale};
  }

  // Returns false only for an unknown label. A non-resizable window counts as handled with no
  // change, which matches facts() reporting maximizable as resizable.
  bool toggle_maximize(const std::string& label) override {
    auto found = find_window(app_, label);
    if (!found) return false;
    GtkWindow* window = *found;
    if (!gtk_window_get_resizable(window)) return true;  // not maximizable: nothing to do
    toggle_maximized(window);
    return true;
  }

 private:
  App* app_;
};

class GtkWebviewBackend final : public WebviewBackend {
 public:
  explicit GtkWebviewBackend(App& app) : app_(&app) {}

  std::vector<WebviewInfo> webviews() override {
    std::vector<WebviewInfo> out;
    for (const auto& [label, entry] : app_->webviews().all()) {
      out.push_back({label, entry.window_label});
    }
    return out;
  }

  // The origin is the view's 0,0 translated into its toplevel's coordinates (0,0 when the view is
  // its own toplevel), sized by its allocation and scaled by the view's factor.
  std::optional<PixelRect> bounds(const std::string& label) override {
    auto entry = app_->webviews().find(label);
    if (!entry || entry->view == nullptr) return std::nullopt;
    GtkWidget* view = GTK_WIDGET(entry->view);
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int x = 0, y = 0;
    if (top != nullptr && top != view) gtk_widget_translate_coordinates(view, top, 0, 0, &x, &y);
    GtkAllocation a{};
    gtk_widget_get_allocation(view, &a);
    return physical(GdkRectangle{x, y, a.width, a.height}, gtk_widget_get_scale_factor(view));
  }

 private:
  App* app_;
};

}  // namespace

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// The backend keeps a pointer to `app`, so the app must outlive it; the same holds for the webview
// backend and the script evaluator.
std::unique_ptr<WindowBackend> make_gtk_window_backend(App& app) {
  return std::make_unique<GtkWindowBackend>(app);
}

std::unique_ptr<WebviewBackend> make_gtk_webview_backend(App& app) {
  return std::make_unique<GtkWebviewBackend>(app);
}

// The label is copied and the script moved into a task run on the main thread. That task looks the
// view up again, so a view destroyed in between receives nothing.
ScriptEvaluator make_script_evaluator(App& app) {
  return [app = &app](const std::string& webview_label, std::string script) {
    run_on_main([app, webview_label, script = std::move(script)]() {
      auto entry = app->webviews().find(webview_label);
      if (entry && entry->view != nullptr) bridge::evaluate_script(entry->view, script);
    });
  };
}

}  // namespace lumeto::shell
