// The yardstick for the bridge's round trip: a bare GTK + WebKitGTK program whose one view
// WebDriver drives, as it drives the app. The view shows a page of one custom scheme
// ("page://localhost/"); a second one ("ipc") answers every request at once, on the main thread,
// with a tiny JSON body and the headers a page of another origin needs to read it, without
// reading the request. What a page's fetch to it costs is the engine's own floor for a custom
// scheme round trip. `--sandbox` turns on the engine's web-process sandbox first, as the app does.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <initializer_list>

namespace {

void answer(WebKitURISchemeRequest* request, const char* type, const char* body) {
  GInputStream* stream = g_memory_input_stream_new_from_data(body, -1, nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(body)));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
  answer(request, "text/html",
         "<!doctype html><html><head><title>Bare scheme</title></head><body></body></html>");
}

void on_ipc(WebKitURISchemeRequest* request, gpointer) {
  answer(request, "application/json", "\"1.0.0\"");
}

GtkWidget* the_view = nullptr;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  return WEBKIT_WEB_VIEW(the_view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  for (int arg = 1; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--sandbox") == 0) {
      webkit_web_context_set_sandbox_enabled(context, TRUE);
    } else {
      g_printerr("unknown option %s\n", argv[arg]);
      return 2;
    }
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"page", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "page", on_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare scheme");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  the_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                     "is-controlled-by-automation", TRUE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), the_view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(the_view), "page://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
