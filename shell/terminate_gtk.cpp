#include "shell/terminate_gtk.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "platform/log.hpp"
#include "shell/app.hpp"

namespace lumeto::shell {
namespace {

// A stop request (SIGTERM: the session ending, a service manager, `kill`) ends the app at once
// with status 0, without asking the page: nothing may hold up the end of a session. The windows
// are destroyed, not closed, so no leave-page question is asked. GLib drops its handler with
// this source, so a second SIGTERM ends the process the default way should the loop be stuck.
gboolean on_terminate(gpointer data) {
  auto* app = static_cast<App*>(data);
  log::debug("SIGTERM: closing every window without asking");
  auto windows = app->windows().all();
  for (auto& [label, window] : windows) gtk_widget_destroy(GTK_WIDGET(window));
  // Dialogs too (a print dialog runs a loop of its own, which ends with its window): nothing
  // open may hold the process.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) g_object_ref(l->data);
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (gtk_widget_get_parent(GTK_WIDGET(l->data)) == nullptr)
      gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  g_list_free_full(toplevels, g_object_unref);
  // Also before the first window exists.
  g_application_quit(G_APPLICATION(app->gtk_app()));
  return G_SOURCE_REMOVE;
}

}  // namespace

void end_on_sigterm(App& app) {
  g_unix_signal_add(SIGTERM, on_terminate, &app);
}

}  // namespace lumeto::shell
