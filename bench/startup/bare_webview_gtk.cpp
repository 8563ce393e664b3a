// The yardstick for start-up: a bare GTK + WebKitGTK program with one window and one view that
// loads the given address, nothing else. `--sandbox` first turns on the engine's web-process
// sandbox, as the app does; `--no-gpu` sets the view's hardware acceleration policy to never, to
// compare GL rendering with CPU rendering; `--spelling` turns spell checking on (es_ES) before the
// first load, which the app waits with until its first page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int arg = 1;
  bool no_gpu = false;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (std::strcmp(argv[arg], "--sandbox") == 0) {
      webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    } else if (std::strcmp(argv[arg], "--spelling") == 0) {
      WebKitWebContext* context = webkit_web_context_get_default();
      webkit_web_context_set_spell_checking_enabled(context, TRUE);
      const gchar* languages[] = {"es_ES", nullptr};
      webkit_web_context_set_spell_checking_languages(context, languages);
    } else if (std::strcmp(argv[arg], "--no-gpu") == 0) {
      no_gpu = true;
    } else {
      g_printerr("unknown option %s\n", argv[arg]);
      return 2;
    }
  }
  const char* uri = arg < argc ? argv[arg] : "about:blank";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebView");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  GtkWidget* view = webkit_web_view_new();
  if (no_gpu) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
