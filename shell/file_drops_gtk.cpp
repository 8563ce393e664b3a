#include "shell/file_drops_gtk.hpp"

#include <nlohmann/json.hpp>

#include "settings/names.hpp"
#include "shell/app.hpp"
#include "shell/view_record.hpp"

namespace lumeto::shell {
namespace {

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
bool carries_files(GdkDragContext* context, const FileDrops* ds) {
  return context != ds->foreign && carries_uri_list(context) &&
         gtk_drag_get_source_widget(context) == nullptr;
}

void emit_drag(ViewRecord* r, std::string_view kind) {
  const FileDrops* ds = &r->drops;
  nlohmann::json payload = {{"paths", ds->paths}, {"position", {{"x", ds->x}, {"y", ds->y}}}};
  r->app->emit_event(std::string(settings::kDragEventPrefix) + std::string(kind), payload,
                     r->label);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  FileDrops* ds = &r->drops;
  if (!carries_files(context, ds)) return FALSE;  // left to the engine
  ds->x = x;
  ds->y = y;
  if (!ds->data_requested) {
    ds->data_requested = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (ds->entered) {
    emit_drag(r, "over");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  FileDrops* ds = &r->drops;
  if (!carries_files(context, ds)) return FALSE;
  ds->x = x;
  ds->y = y;
  ds->dropping = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  FileDrops* ds = &r->drops;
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
    emit_drag(r, "drop");
    // Reported as consumed: the page's own drop handling never receives the files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    ds->entered = ds->dropping = ds->data_requested = false;
  } else if (!ds->entered) {
    ds->entered = true;
    emit_drag(r, "enter");
  }
}

gboolean emit_leave_later(gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  FileDrops* ds = &r->drops;
  ds->leave_source = 0;
  // GTK sends a leave just before a drop; a drop that followed ends the drag itself.
  if (!ds->dropping) {
    if (ds->entered) emit_drag(r, "leave");
    ds->entered = ds->data_requested = false;
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  FileDrops* ds = &r->drops;
  if (!carries_files(context, ds)) return;  // the engine's drag
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // Decided once the drop (emitted right after the leave when the user lets go) has had its turn.
  if (ds->leave_source == 0) ds->leave_source = g_idle_add(emit_leave_later, r);
}

}  // namespace

void attach_file_drops(ViewRecord& record) {
  g_signal_connect(record.view, "drag-motion", G_CALLBACK(on_drag_motion), &record);
  g_signal_connect(record.view, "drag-drop", G_CALLBACK(on_drag_drop), &record);
  g_signal_connect(record.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &record);
  g_signal_connect(record.view, "drag-leave", G_CALLBACK(on_drag_leave), &record);
}

}  // namespace lumeto::shell
