// Files dragged from the desktop onto a web view: reported to the page as drag events with their
// paths; drags of addresses and the page's own drags stay the engine's.
#include <nlohmann/json.hpp>

#include "platform/owned_data.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {
namespace {

struct DropState {
  App* app;
  std::string label;
  bool entered = false;
  bool dropping = false;
  bool data_requested = false;
  // A drag found to carry addresses, not local files: the engine's. Only compared, never used.
  const GdkDragContext* foreign = nullptr;
  guint leave_source = 0;
  std::vector<std::string> paths;
  int x = 0, y = 0;

  // A pending leave must not fire for a view that is gone.
  ~DropState() {
    if (leave_source != 0) g_source_remove(leave_source);
  }
};

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

bool carries_uri_list(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

// Whether the host takes this drag: a URI list from outside this process that is not known to
// carry addresses. Drags started inside the page (a link, a card) are the page's own.
bool carries_files(GdkDragContext* context, const DropState* ds) {
  return context != ds->foreign && carries_uri_list(context) &&
         gtk_drag_get_source_widget(context) == nullptr;
}

void emit_drag(DropState* ds, std::string_view kind) {
  nlohmann::json payload = {{"paths", ds->paths}, {"position", {{"x", ds->x}, {"y", ds->y}}}};
  ds->app->emit_event(std::string("lumeto://drag-") + std::string(kind), payload, ds->label);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto* ds = static_cast<DropState*>(data);
  if (!carries_files(context, ds)) return FALSE;  // left to the engine
  ds->x = x;
  ds->y = y;
  if (!ds->data_requested) {
    ds->data_requested = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (ds->entered) {
    emit_drag(ds, "over");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto* ds = static_cast<DropState*>(data);
  if (!carries_files(context, ds)) return FALSE;
  ds->x = x;
  ds->y = y;
  ds->dropping = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* ds = static_cast<DropState*>(data);
  if (!ds->data_requested && !ds->dropping) return;  // not ours: the engine's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  ds->paths.clear();
  g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
  bool addresses = false;
  for (char** u = uris; u != nullptr && *u != nullptr; ++u) {
    g_autofree char* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path != nullptr) {
      ds->paths.emplace_back(path);
    } else {
      addresses = true;
    }
  }
  if (addresses || ds->paths.empty()) {
    // Not local files: from the next motion on, the engine has the drag and the page sees it.
    ds->foreign = context;
    ds->paths.clear();
    if (ds->dropping) gtk_drag_finish(context, FALSE, FALSE, time);
    ds->dropping = ds->data_requested = ds->entered = false;
    return;
  }
  ds->x = x;
  ds->y = y;
  if (ds->dropping) {
    emit_drag(ds, "drop");
    // Reported as consumed: the page's own drop handling never receives the files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    ds->entered = ds->dropping = ds->data_requested = false;
  } else if (!ds->entered) {
    ds->entered = true;
    emit_drag(ds, "enter");
  }
}

gboolean emit_leave_later(gpointer data) {
  auto* ds = static_cast<DropState*>(data);
  ds->leave_source = 0;
  // GTK sends a leave just before a drop; a drop that followed ends the drag itself.
  if (!ds->dropping) {
    if (ds->entered) emit_drag(ds, "leave");
    ds->entered = ds->data_requested = false;
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* ds = static_cast<DropState*>(data);
  if (!carries_files(context, ds)) return;  // the engine's drag
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // Decided once the drop (emitted right after the leave when the user lets go) has had its turn.
  if (ds->leave_source == 0) ds->leave_source = g_idle_add(emit_leave_later, ds);
}

}  // namespace

void attach_file_drops(App& app, WebKitWebView* view, const std::string& label) {
  auto owned = std::make_unique<DropState>();
  DropState* ds = owned.get();
  ds->app = &app;
  ds->label = label;
  connect_owned(view, "drag-motion", G_CALLBACK(on_drag_motion), std::move(owned));
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), ds);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), ds);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), ds);
}

}  // namespace lumeto::shell
