#include "shell/window_gtk.hpp"

#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "settings/names.hpp"
#include "shell/color_scheme_gtk.hpp"
#include "shell/window_icon_gtk.hpp"

namespace lumeto::shell {
namespace {

using settings::kCloseRequestedEvent;

struct WindowData {
  App* app;
  std::string label;
  bool configured = false;
  bool downloads_confirmed = false;  // the user chose to close although downloads run
};

gboolean on_first_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* wd = static_cast<WindowData*>(data);
  if (!wd->configured) {
    wd->configured = true;
    gtk_window_set_resizable(GTK_WINDOW(widget), TRUE);
  }
  return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* wd = static_cast<WindowData*>(data);
  // Closing the main window ends the app, and with it every download: the user is asked first.
  if (wd->label == settings::kMainLabel && !wd->downloads_confirmed &&
      wd->app->downloads().running()) {
    wd->app->downloads().confirm_close(GTK_WINDOW(widget), [wd, widget] {
      wd->downloads_confirmed = true;
      gtk_window_close(GTK_WINDOW(widget));
    });
    return TRUE;
  }
  // Asked again at the next close, should the page keep the window this time.
  wd->downloads_confirmed = false;
  // Closing the main window ends the app: every child window's page is asked first (its own
  // leave-page question), and the main window's once they have all gone.
  if (wd->label == settings::kMainLabel && count_child_windows(*wd->app) > 0) {
    wd->app->set_closing_app(true);
    for (auto& [label, entry] : wd->app->webviews().all()) {
      const ViewRecord* record = view_record(entry.view);
      if (record != nullptr && record->child) request_user_close(entry.view);
    }
    return TRUE;
  }
  // A page that listens to the close request decides itself; otherwise close at once.
  for (auto& [label, entry] : wd->app->webviews().all()) {
    if (entry.window_label == wd->label && wd->app->has_listener(kCloseRequestedEvent, label)) {
      wd->app->emit_event(kCloseRequestedEvent, nullptr, label);
      return TRUE;
    }
  }
  // Otherwise the page's leave-page handler has its say; the window goes once the page agrees
  // (at once when it has no handler).
  for (auto& [label, entry] : wd->app->webviews().all()) {
    if (entry.window_label == wd->label) {
      request_user_close(entry.view);
      return TRUE;
    }
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* wd = static_cast<WindowData*>(data);
  App& app = *wd->app;
  // The app ends with its main window: child windows go with it, unasked (they were asked when
  // the user closed it; a SIGTERM asks nobody).
  if (wd->label == settings::kMainLabel) {
    for (auto& [label, window] : app.windows().all()) {
      if (label != wd->label) gtk_widget_destroy(GTK_WIDGET(window));
    }
  }
  for (auto& [label, entry] : app.webviews().all()) {
    if (entry.window_label != wd->label) continue;
    app.web_data().detach(entry.data_directory, label);
    app.webviews().remove(label);
  }
  app.windows().remove(wd->label);
  if (wd->label == settings::kMainLabel) app.downloads().abandon_all();
}

}  // namespace

Status<> create_window(App& app, WindowSpec spec) {
  if (app.windows().find(spec.label)) {
    return error("a window with label `" + spec.label + "` already exists");
  }
  GtkWidget* widget = gtk_application_window_new(app.gtk_app());
  if (widget == nullptr) return error("cannot create a window");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (spec.maximized) gtk_window_maximize(window);

  auto owned = std::make_unique<WindowData>(WindowData{&app, spec.label});
  WindowData* data = owned.get();
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_first_configure), data);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), data);
  connect_owned(widget, "destroy", G_CALLBACK(on_destroy), std::move(owned));

  gtk_window_set_deletable(window, TRUE);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, TRUE);
  if (auto s = app.windows().add(spec.label, window); !s) {
    gtk_widget_destroy(widget);
    return s;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  gtk_widget_show(widget);
  read_color_scheme();
  if (app.context().window_icon != nullptr) apply_window_icon(window, *app.context().window_icon);

  if (auto s = create_webview(app, window, GTK_CONTAINER(box), spec); !s) {
    gtk_widget_destroy(widget);
    return s;
  }
  return ok();
}

}  // namespace lumeto::shell
