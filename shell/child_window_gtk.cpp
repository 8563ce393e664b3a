// Child windows: a page's new window (window.open, target="_blank") and the user's Ctrl, Shift or
// middle click on an in-app link open here, each view made like the main one (same context,
// filters, scripts, bridge, recovery, keys, find bar and close question).
#include <string>

#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "settings/app_settings.hpp"
#include "settings/names.hpp"
#include "shell/child_window.hpp"
#include "shell/window_gtk.hpp"
#include "shell/window_icon_gtk.hpp"

namespace lumeto::shell {
namespace {

// Labels come from one process-wide counter ("child-1", "child-2", ...) and are never reused after
// a window closes, so each label is unique in the registries.
std::string next_child_label() {
  static unsigned counter = 0;
  return "child-" + std::to_string(++counter);
}

// Holds what showing a child needs. `shown` makes showing happen once even if both ready-to-show
// and a direct call reach it.
struct ChildShow {
  App* app;
  std::string label;
  std::string start;
  bool from_link;
  bool shown = false;
};

gboolean on_child_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // Returning TRUE stops GTK destroying the window. The close goes through the view's own request
  // so the page can ask to stay.
  request_user_close(WEBKIT_WEB_VIEW(data));
  return TRUE;
}

// Closing the app goes on once the last child window has gone (see window_gtk.cpp).
gboolean continue_closing(gpointer data) {
  auto* app = static_cast<App*>(data);
  // The main view is asked to close only once the app is closing and no child view remains.
  if (app->closing_app() && count_child_windows(*app) == 0) {
    if (auto main = app->webviews().find(std::string(settings::kMainLabel))) {
      request_user_close(main->view);
    }
  }
  return G_SOURCE_REMOVE;
}

void on_child_window_destroy(GtkWidget*, gpointer data) {
  auto* show = static_cast<ChildShow*>(data);
  show->app->windows().remove(show->label);
  // From the event loop: the view leaves the registry as the window's children go.
  if (show->app->closing_app()) g_idle_add(continue_closing, show->app);
}

void title_on_commit(ViewRecord& record, WebKitLoadEvent event) {
  // Each commit retitles the window. Before the view sits in a toplevel window there is nothing to
  // retitle, and `show_child` sets the first title itself.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(record.view));
  if (!GTK_IS_WINDOW(top)) return;
  const std::string title =
      child_window_title(record.committed_address, record.app->context().settings->display_name);
  gtk_window_set_title(GTK_WINDOW(top), title.c_str());
}

// Puts the view in a window of its own and shows it.
void show_child(ViewRecord& record, ChildShow& show, WindowSize asked) {
  if (show.shown) return;
  show.shown = true;
  App& app = *show.app;
  const auto& main_view = *app.context().main_view;
  const WindowSize size =
      child_window_size(show.from_link, asked, {main_view.width, main_view.height});
  GtkWidget* widget = gtk_application_window_new(app.gtk_app());
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_default_size(window, size.width, size.height);
  const std::string title =
      child_window_title(record.committed_address.empty() ? show.start : record.committed_address,
                         app.context().settings->display_name);
  gtk_window_set_title(window, title.c_str());
  if (app.context().window_icon != nullptr) apply_window_icon(window, *app.context().window_icon);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(record.view), TRUE, TRUE, 0);
  if (auto s = app.windows().add(show.label, window); !s) {
    log::error("child window: " + s.error());
    gtk_widget_destroy(widget);
    return;
  }
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_child_delete), record.view);
  // The destroy handler gets its own copy owned by the widget, because the `ChildShow` passed in
  // may be a local, as in `open_child_window`.
  connect_owned(widget, "destroy", G_CALLBACK(on_child_window_destroy),
                std::make_unique<ChildShow>(show));
  if (app.view_program().attach_window) app.view_program().attach_window(record, window);
  gtk_widget_show_all(widget);
  gtk_widget_grab_focus(GTK_WIDGET(record.view));
  gtk_window_present(window);
  log::debug("child window shown: " + title);
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* show = static_cast<ChildShow*>(data);
  ViewRecord* record = view_record(view);
  if (record == nullptr) return;
  GdkRectangle geometry{};
  // The geometry is what the page's window.open asked for. Width or height 0 means none was asked,
  // and the main view's size is used.
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  show_child(*record, *show, {geometry.width, geometry.height});
}

Result<ViewRecord*> make_child(App& app, const std::string& address, ViewRecord* opener) {
  ViewMaking making;
  if (opener != nullptr) {
    making.related = opener->view;
    // A view opened from a child passes on the label its opener got scripts from, so every
    // descendant uses the first view's scripts rather than its opener's.
    making.scripts_of = opener->scripts_of.empty() ? opener->label : opener->scripts_of;
  }
  making.label = next_child_label();
  making.window_label = making.label;
  making.start = address;
  making.child = true;
  const ViewProgram& program = app.view_program();
  // Without a filters hook the child keeps `ViewMaking`'s default filters.
  if (program.filters) {
    ViewFilters filters = program.filters();
    making.filter = std::move(filters.navigation);
    making.new_window_filter = std::move(filters.new_window);
  }
  auto made = make_view(app, making);
  if (!made) return made;
  add_load_hook((*made)->view, title_on_commit);
  if (program.attach_view) program.attach_view(**made, address);
  return made;
}

}  // namespace

std::size_t count_child_windows(App& app) {
  std::size_t n = 0;
  // Only views with a record marked child count. Entries whose view has no record are skipped.
  for (auto& [label, entry] : app.webviews().all()) {
    const ViewRecord* record = view_record(entry.view);
    if (record != nullptr && record->child) ++n;
  }
  return n;
}

GtkWidget* create_child_view(ViewRecord& opener, WebKitNavigationAction* action,
                             const std::string& address) {
  App& app = *opener.app;
  auto made = make_child(app, address, &opener);
  if (!made) {
    log::error("cannot open a child window: " + made.error());
    return nullptr;
  }
  ViewRecord* record = *made;
  // A link click gets the full size. Other new windows, such as window.open, may ask for their
  // own.
  const bool link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  connect_owned(record->view, "ready-to-show", G_CALLBACK(on_ready_to_show),
                std::make_unique<ChildShow>(ChildShow{&app, record->label, address, link}));
  // The engine loads the address into it and says when it is ready to show.
  return GTK_WIDGET(record->view);
}

void open_child_window(ViewRecord& from, const std::string& address) {
  App& app = *from.app;
  auto made = make_child(app, address, nullptr);
  if (!made) {
    log::error("cannot open a child window: " + made.error());
    return;
  }
  ViewRecord* record = *made;
  // There is no opener, so the view is not related to another. It is shown at once at full size,
  // then loaded.
  ChildShow show{&app, record->label, address, true};
  show_child(*record, show, {});
  webkit_web_view_load_uri(record->view, address.c_str());
}

}  // namespace lumeto::shell
