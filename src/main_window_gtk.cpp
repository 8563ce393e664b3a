#include <gio/gio.h>

#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "platform/url.hpp"
#include "settings/app_settings.hpp"
#include "shell/window_gtk.hpp"
#include "src/main_window.hpp"
#include "src/navigation.hpp"
#include "src/recovery.hpp"
#include "src/startup.hpp"
#include "src/window_keys_gtk.hpp"
#include "src/window_state_gtk.hpp"

namespace lumeto::app {
namespace {

// What the main view needs to come back by itself; owned by the view.
struct ViewRecovery {
  WebKitWebView* view;
  Recovery state;
  std::string last_address;  // the last address the view committed
  guint retry_source = 0;
  guint reload_source = 0;
  bool our_load = false;  // the next load start is the retry's or the crash reload's own

  ~ViewRecovery() {
    cancel_timer();
    if (reload_source != 0) g_source_remove(reload_source);
  }
  void cancel_timer() {
    if (retry_source != 0) g_source_remove(retry_source);
    retry_source = 0;
  }
  void load(const std::string& address) {
    our_load = true;
    webkit_web_view_load_uri(view, address.c_str());
  }
};

gboolean retry_now(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->retry_source = 0;
  if (r->state.pending()) r->load(*r->state.pending());
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    if (r->our_load) {
      r->our_load = false;
    } else if (r->state.pending()) {
      r->cancel_timer();
      r->state.on_other_load_started();
    }
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    r->cancel_timer();
    r->state.on_load_committed();
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && *uri != '\0') r->last_address = uri;
  }
}

// Failures of the network itself, not of a page: HTTP error pages load normally and never get
// here; cancelled loads and refused navigations are not failures.
bool is_network_error(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR) return error->code != WEBKIT_NETWORK_ERROR_CANCELLED;
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  return error->domain == G_RESOLVER_ERROR;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (uri == nullptr || !is_network_error(error)) return FALSE;
  r->cancel_timer();
  const auto delay = r->state.on_network_failure(uri);
  log::info("the page could not be loaded (" + std::string(error->message) + "); trying again in " +
            std::to_string(delay.count()) + " s");
  r->retry_source = g_timeout_add_seconds(static_cast<guint>(delay.count()), retry_now, r);
  // Handled: no engine error page, so the retry's own load events are the only ones.
  return TRUE;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (!available || !r->state.pending() || r->retry_source == 0) return;
  r->cancel_timer();
  retry_now(r);
}

gboolean reload_after_end(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->reload_source = 0;
  r->load(r->last_address);
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!r->state.on_web_process_ended(RecoveryClock::now())) {
    log::warning("the page's process ended three times within a minute; not reloading");
    return;
  }
  log::info("the page's process ended; reloading " + r->last_address);
  // From the event loop, once the engine has finished tearing the old process down.
  if (r->reload_source == 0) r->reload_source = g_idle_add(reload_after_end, r);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const ReloadKey key =
      reload_key(event->keyval, (mods & GDK_CONTROL_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0,
                 (mods & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
  if (key == ReloadKey::kNone) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || *uri == '\0') {
    r->load(r->last_address);  // nothing shown yet (the first load failed)
  } else if (key == ReloadKey::kReloadBypassingCache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
  return TRUE;
}

void attach_recovery(WebKitWebView* view, const std::string& start) {
  auto* r = new ViewRecovery{view, {}, start};
  // Freed with the view; every handler below is disconnected by then.
  g_object_set_data_full(G_OBJECT(view), "lumeto-recovery", r, delete_owned<ViewRecovery>);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), r);
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK(+[](GNetworkMonitor* m, gboolean available, gpointer v) {
                            auto* rr = static_cast<ViewRecovery*>(
                                g_object_get_data(G_OBJECT(v), "lumeto-recovery"));
                            if (rr != nullptr) on_network_changed(m, available, rr);
                          }),
                          view, GConnectFlags(0));
}

}  // namespace

Status<> open_main_window(shell::App& app) {
  const settings::AppSettings& settings = *app.context().settings;
  auto start = url::parse(settings.start_url);
  if (!start) fail_startup("START_URL v\u00e1lida", start.error());

  shell::WindowSpec spec;
  spec.label = std::string(settings::kMainLabel);
  spec.url = start->href();
  spec.title = std::string(settings.display_name);
  const settings::WindowState opening = opening_window_state();
  spec.width = opening.width;
  spec.height = opening.height;
  spec.maximized = opening.maximized;
  spec.min_width = settings::kWindowMinWidth;
  spec.min_height = settings::kWindowMinHeight;
  // Lives until exit; launches still queued then are dropped.
  static desktop::HandOffQueue hand_off;
  static NavigationPolicy policy(hand_off);
  spec.navigation_filter = [](const url::Url& address, bool user_gesture, std::uint64_t document) {
    return policy.decide(NavigationRequest{address, user_gesture, document});
  };
  if (auto s = shell::create_window(app, std::move(spec)); !s) return s;
  if (auto entry = app.webviews().find(std::string(settings::kMainLabel))) {
    attach_recovery(entry->view, start->href());
    if (auto window = app.windows().find(std::string(settings::kMainLabel))) {
      attach_window_keys(*window, entry->view);
      remember_window_state(app.gtk_app(), *window, opening);
    }
  }
  return ok();
}

}  // namespace lumeto::app
