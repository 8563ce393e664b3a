#include <gio/gio.h>

#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "platform/url.hpp"
#include "settings/app_settings.hpp"
#include "settings/names.hpp"
#include "shell/window_gtk.hpp"
#include "src/error_page.hpp"
#include "src/main_window.hpp"
#include "src/navigation.hpp"
#include "src/recovery.hpp"
#include "src/shortcuts.hpp"
#include "src/startup.hpp"
#include "src/window_keys_gtk.hpp"
#include "src/window_state_gtk.hpp"

namespace lumeto::app {
namespace {

// What the main view needs to come back by itself; owned by the view's record.
struct ViewRecovery {
  shell::ViewRecord* record = nullptr;
  WebKitWebView* view = nullptr;
  std::string start;  // loaded again when nothing has committed yet
  Recovery state;
  guint retry_source = 0;
  guint reload_source = 0;
  guint commit_source = 0;  // the commit timeout of the load in progress
  bool our_load = false;    // the next load start is the retry's or the crash reload's own
  bool timed_out = false;   // the load in progress was stopped for want of an answer
  // The built-in error page's own load: requested, then shown until the next load starts.
  enum class ErrorPage { kNone, kLoading, kShown } error_page = ErrorPage::kNone;

  ~ViewRecovery() {
    cancel_timer();
    cancel_commit_timer();
    if (reload_source != 0) g_source_remove(reload_source);
  }
  void cancel_timer() {
    if (retry_source != 0) g_source_remove(retry_source);
    retry_source = 0;
  }
  void cancel_commit_timer() {
    if (commit_source != 0) g_source_remove(commit_source);
    commit_source = 0;
  }
  void load(const std::string& address) {
    our_load = true;
    webkit_web_view_load_uri(view, address.c_str());
  }
  // The address the view showed last, or the start address before anything committed.
  const std::string& last_address() const {
    return record->committed_address.empty() ? start : record->committed_address;
  }
};

gboolean retry_on_timer(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->retry_source = 0;
  log::info("the retry's time has come; trying again now");
  r->state.on_timed_retry();
  if (r->state.pending()) r->load(*r->state.pending());
  return G_SOURCE_REMOVE;
}

// The local clock time `delay` from now, as the page shows it.
std::string clock_after(std::chrono::seconds delay) {
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autoptr(GDateTime) then = g_date_time_add_seconds(now, static_cast<gdouble>(delay.count()));
  g_autofree char* text = g_date_time_format(then, "%H:%M:%S");
  return text != nullptr ? text : "";
}

// Shows the Spanish page in place of `address` and schedules the retry, unless the failure is
// one that trying again cannot fix.
void on_failure(ViewRecovery* r, const std::string& address, LoadFailure why,
                std::string_view cause) {
  r->cancel_timer();
  r->cancel_commit_timer();
  const auto delay = r->state.on_load_failed(address, why);
  std::optional<std::string> next;
  if (delay) {
    log::info("the page could not be loaded (" + std::string(cause) + "); trying again in " +
              std::to_string(delay->count()) + " s");
    r->retry_source =
        g_timeout_add(static_cast<guint>(real_retry_wait(*delay).count()), retry_on_timer, r);
    next = clock_after(*delay);
  } else {
    log::info("the page could not be loaded (" + std::string(cause) + "); not trying again");
  }
  // In place of the failed address, so that a reload or the retry loads that address again;
  // nothing of the bridge answers while it is shown.
  r->record->built_in_page = true;
  r->error_page = ViewRecovery::ErrorPage::kLoading;
  const std::string html = error_page_html(why, address, next);
  webkit_web_view_load_alternate_html(r->view, html.c_str(), address.c_str(), nullptr);
}

gboolean on_commit_timeout(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->commit_source = 0;
  // Stopping the load makes the engine report it failed, with the address it was waiting for
  // (which the view does not name before a page's own navigation commits).
  r->timed_out = true;
  webkit_web_view_stop_loading(r->view);
  return G_SOURCE_REMOVE;
}

void on_load_changed(ViewRecovery* r, WebKitLoadEvent event) {
  using ErrorPage = ViewRecovery::ErrorPage;
  if (event == WEBKIT_LOAD_STARTED) {
    if (r->error_page == ErrorPage::kLoading) return;  // the error page itself
    r->error_page = ErrorPage::kNone;
    r->timed_out = false;
    r->cancel_commit_timer();
    r->commit_source =
        g_timeout_add(static_cast<guint>(real_commit_wait().count()), on_commit_timeout, r);
    if (r->our_load) {
      r->our_load = false;
    } else if (r->state.pending()) {
      r->cancel_timer();
      r->state.on_other_load_started();
    }
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    r->cancel_commit_timer();
    if (r->error_page == ErrorPage::kLoading) {
      r->error_page = ErrorPage::kShown;
      return;
    }
    r->record->built_in_page = false;
    r->cancel_timer();
    r->state.on_load_committed();
  }
}

bool is_cancellation(const GError* error) {
  return (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// What the user is told about a failed main-frame load, or none when the failure is not the
// network's or the server's: a cancelled load, a response turned into a download, a policy stop.
std::optional<LoadFailure> classify(const GError* error) {
  if (is_cancellation(error) || error->domain == WEBKIT_POLICY_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return std::nullopt;
  }
  // Untrusted certificates arrive through their own signal; other TLS errors (a reset in the
  // handshake, a closed connection) are the server's.
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
    return LoadFailure::kCertificate;
  }
  if (!g_network_monitor_get_network_available(g_network_monitor_get_default()) ||
      error->domain == G_RESOLVER_ERROR ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE)) {
    return LoadFailure::kNoConnection;
  }
  return LoadFailure::kNoAnswer;
}

bool is_web_address(const char* uri) {
  return g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "http:");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (uri == nullptr || !is_web_address(uri)) return FALSE;
  if (r->timed_out && is_cancellation(error)) {
    r->timed_out = false;
    on_failure(r, uri, LoadFailure::kNoAnswer,
               "no answer within " + std::to_string(kCommitTimeout.count()) + " s");
    return TRUE;
  }
  const auto why = classify(error);
  if (!why) {
    // A response that became a download: nothing to retry. (A cancelled load may be one that a
    // newer load replaced, which keeps its own timeout.)
    if (!is_cancellation(error)) r->cancel_commit_timer();
    return FALSE;
  }
  on_failure(r, uri, *why, error->message);
  // Handled: no engine error page.
  return TRUE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (uri == nullptr) return FALSE;
  on_failure(r, uri, LoadFailure::kCertificate, "certificate not trusted");
  return TRUE;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (!available || r->retry_source == 0 || !r->state.on_network_available()) return;
  r->cancel_timer();
  log::info("the network changed; trying again now");
  if (r->state.pending()) r->load(*r->state.pending());
}

gboolean reload_after_end(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->reload_source = 0;
  r->load(r->last_address());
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
  log::info("the page's process ended; reloading " + r->last_address());
  // From the event loop, once the engine has finished tearing the old process down.
  if (r->reload_source == 0) r->reload_source = g_idle_add(reload_after_end, r);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  const Shortcut key = shortcut_for(event->keyval, key_modifiers(event), KeyPlace::kBeforePage);
  if (key != Shortcut::kReload && key != Shortcut::kReloadBypassingCache) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || *uri == '\0') {
    r->load(r->last_address());  // nothing shown yet (the first load failed)
  } else if (key == Shortcut::kReloadBypassingCache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
  return TRUE;
}

void attach_recovery(WebKitWebView* view, const std::string& start) {
  shell::ViewRecord* record = shell::view_record(view);
  if (record == nullptr) return;
  auto owned = std::make_shared<ViewRecovery>();
  ViewRecovery* r = owned.get();
  r->record = record;
  r->view = view;
  r->start = start;
  // Owned by the record through its hook, so freed with the view once every handler below is
  // disconnected.
  shell::add_load_hook(view, [owned](shell::ViewRecord&, WebKitLoadEvent event) {
    on_load_changed(owned.get(), event);
  });
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   r);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), r);
  // The monitor lives on: the handler goes when the view is disposed.
  GClosure* network = g_cclosure_new(G_CALLBACK(on_network_changed), r, nullptr);
  g_object_watch_closure(G_OBJECT(view), network);
  g_signal_connect_closure(g_network_monitor_get_default(), "network-changed", network, FALSE);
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
  spec.min_width = app.context().main_view->min_width;
  spec.min_height = app.context().main_view->min_height;
  // Lives until exit; launches still queued then are dropped.
  static desktop::HandOffQueue hand_off;
  static NavigationPolicy policy(hand_off);
  spec.navigation_filter = [](const shell::NavigationEvent& e) {
    return policy.decide(NavigationRequest{e.address, e.engine_gesture, e.document, e.input,
                                           shell::UserInput::Clock::now()});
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
