// The yardstick for start-up: a bare GTK + WebKitGTK program with one window and one view that
// loads the given address, nothing else. `--sandbox` first turns on the engine's web-process
// sandbox, as the app does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--sandbox") == 0) {
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    ++arg;
  }
  const char* uri = arg < argc ? argv[arg] : "about:blank";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebView");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
