#include <gio/gio.h>

#include "app/error_page.hpp"
#include "app/in_app.hpp"
#include "app/main_window.hpp"
#include "app/navigation.hpp"
#include "app/recovery.hpp"
#include "app/spelling_gtk.hpp"
#include "app/startup.hpp"
#include "app/window_keys_gtk.hpp"
#include "app/window_state_gtk.hpp"
#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "platform/url.hpp"
#include "settings/app_settings.hpp"
#include "settings/names.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::app {
namespace {

// What a view needs to come back by itself (the main one and every child window's). Owned by
// the view's record, which tells it of the view's events.
class ViewRecovery final : public shell::ViewBehaviour {
 public:
  ViewRecovery(WebKitWebView* view, std::string start) : view_(view), start_(std::move(start)) {
    // The monitor lives on: the handler goes with this object.
    network_handler_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                        G_CALLBACK(on_network_changed), this);
  }
  ~ViewRecovery() override {
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
    cancel_timer();
    cancel_commit_timer();
    if (reload_source_ != 0) g_source_remove(reload_source_);
  }
  ViewRecovery(const ViewRecovery&) = delete;
  ViewRecovery& operator=(const ViewRecovery&) = delete;

  void load_changed(shell::ViewRecord& record, WebKitLoadEvent event) override;
  bool load_failed(shell::ViewRecord& record, const char* uri, const GError* error) override;
  bool tls_failed(shell::ViewRecord& record, const char* uri) override;
  void web_process_ended(shell::ViewRecord& record,
                         WebKitWebProcessTerminationReason reason) override;

 private:
  static gboolean retry_on_timer(gpointer data);
  static gboolean run_due_retry(gpointer data);
  static gboolean on_commit_timeout(gpointer data);
  static gboolean reload_after_end(gpointer data);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data);

  void cancel_timer() {
    if (retry_source_ != 0) g_source_remove(retry_source_);
    retry_source_ = 0;
  }
  void cancel_commit_timer() {
    if (commit_source_ != 0) g_source_remove(commit_source_);
    commit_source_ = 0;
  }
  void load(const std::string& address) {
    our_load_ = true;
    webkit_web_view_load_uri(view_, address.c_str());
  }
  // The pending retry, now, or once the error page has committed: a load asked for while the
  // engine has not started the error page's own cannot be told from it.
  void retry_now() {
    const shell::ViewRecord* record = shell::view_record(view_);
    if (record != nullptr && record->shown == shell::Shown::kBuiltInLoading) {
      retry_due_ = true;
      return;
    }
    if (state_.pending()) load(*state_.pending());
  }
  // The address the view showed last, or the start address before anything committed.
  const std::string& last_address() const {
    const shell::ViewRecord* record = shell::view_record(view_);
    return record == nullptr || record->committed_address.empty() ? start_
                                                                  : record->committed_address;
  }
  void on_failure(shell::ViewRecord& record, const std::string& address, LoadFailure why,
                  std::string_view cause);
  bool outside(shell::ViewRecord& record, const char* uri);

  WebKitWebView* view_;  // the record's owner, which outlives this object
  std::string start_;    // loaded again when nothing has committed yet
  Recovery state_;
  gulong network_handler_ = 0;
  guint retry_source_ = 0;
  guint reload_source_ = 0;
  guint commit_source_ = 0;  // the commit timeout of the load in progress
  bool our_load_ = false;    // the next load start is the retry's or the crash reload's own
  bool timed_out_ = false;   // the load in progress was stopped for want of an answer
  bool retry_due_ = false;   // the retry runs once the error page has committed
};

gboolean ViewRecovery::retry_on_timer(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->retry_source_ = 0;
  log::info("the retry's time has come; trying again now");
  r->state_.on_timed_retry();
  r->retry_now();
  return G_SOURCE_REMOVE;
}

gboolean ViewRecovery::run_due_retry(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->retry_source_ = 0;
  r->retry_now();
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
void ViewRecovery::on_failure(shell::ViewRecord& record, const std::string& address,
                              LoadFailure why, std::string_view cause) {
  cancel_timer();
  cancel_commit_timer();
  retry_due_ = false;
  const auto delay = state_.on_load_failed(address, why);
  std::optional<std::string> next;
  if (delay) {
    log::info("the page could not be loaded (" + std::string(cause) + "); trying again in " +
              std::to_string(delay->count()) + " s");
    retry_source_ =
        g_timeout_add(static_cast<guint>(real_retry_wait(*delay).count()), retry_on_timer, this);
    next = clock_after(*delay);
  } else {
    log::info("the page could not be loaded (" + std::string(cause) + "); not trying again");
  }
  // In place of the failed address, so that a reload or the retry loads that address again;
  // nothing of the bridge answers while it is shown.
  record.shown = shell::Shown::kBuiltInLoading;
  const std::string html = error_page_html(why, address, next);
  webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), nullptr);
}

gboolean ViewRecovery::on_commit_timeout(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->commit_source_ = 0;
  // Stopping the load makes the engine report it failed, with the address it was waiting for
  // (which the view does not name before a page's own navigation commits).
  r->timed_out_ = true;
  webkit_web_view_stop_loading(r->view_);
  return G_SOURCE_REMOVE;
}

void ViewRecovery::load_changed(shell::ViewRecord& record, WebKitLoadEvent event) {
  using shell::Shown;
  if (event == WEBKIT_LOAD_STARTED) {
    // The error page's own start: a retry waits for its commit.
    if (record.shown == Shown::kBuiltInLoading) return;
    timed_out_ = false;
    cancel_commit_timer();
    commit_source_ =
        g_timeout_add(static_cast<guint>(real_commit_wait().count()), on_commit_timeout, this);
    if (our_load_) {
      our_load_ = false;
    } else if (state_.pending()) {
      cancel_timer();
      state_.on_other_load_started();
    }
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    cancel_commit_timer();
    if (record.shown == Shown::kBuiltInLoading) {
      record.shown = Shown::kBuiltIn;
      // A retry that came due meanwhile, from the event loop: not inside the engine's signal.
      if (retry_due_ && retry_source_ == 0) {
        retry_due_ = false;
        retry_source_ = g_idle_add(run_due_retry, this);
      }
      return;
    }
    record.shown = Shown::kWebPage;
    cancel_timer();
    state_.on_load_committed();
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

// A top-document load of an outside address that failed before its response: the navigation
// filter let it pass as possibly a sub-frame's. It is refused as the main frame's (and handed
// off if the rules allow), never shown or retried here.
bool ViewRecovery::outside(shell::ViewRecord& record, const char* uri) {
  auto parsed = url::parse(uri);
  if (!parsed || stays_in_app(*parsed)) return false;
  cancel_commit_timer();
  if (record.filter) {
    (void)record.filter(
        shell::NavigationEvent{*parsed, false, record.document, record.input, shell::Frame::kMain});
  }
  return true;
}

bool ViewRecovery::load_failed(shell::ViewRecord& record, const char* uri, const GError* error) {
  if (uri == nullptr || !is_web_address(uri)) return false;
  if (outside(record, uri)) return true;
  if (timed_out_ && is_cancellation(error)) {
    timed_out_ = false;
    on_failure(record, uri, LoadFailure::kNoAnswer,
               "no answer within " + std::to_string(kCommitTimeout.count()) + " s");
    return true;
  }
  const auto why = classify(error);
  if (!why) {
    // A response that became a download: nothing to retry. (A cancelled load may be one that a
    // newer load replaced, which keeps its own timeout.)
    if (!is_cancellation(error)) cancel_commit_timer();
    return false;
  }
  on_failure(record, uri, *why, error->message);
  // Handled: no engine error page.
  return true;
}

bool ViewRecovery::tls_failed(shell::ViewRecord& record, const char* uri) {
  if (uri == nullptr) return false;
  if (outside(record, uri)) return true;
  on_failure(record, uri, LoadFailure::kCertificate, "certificate not trusted");
  return true;
}

void ViewRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  if (!available || r->retry_source_ == 0 || !r->state_.on_network_available()) return;
  r->cancel_timer();
  log::info("the network changed; trying again now");
  r->retry_now();
}

gboolean ViewRecovery::reload_after_end(gpointer data) {
  auto* r = static_cast<ViewRecovery*>(data);
  r->reload_source_ = 0;
  // An error page still loading went with the process: the reload takes its place.
  if (shell::ViewRecord* record = shell::view_record(r->view_);
      record != nullptr && record->shown == shell::Shown::kBuiltInLoading) {
    record->shown = shell::Shown::kWebPage;
    r->retry_due_ = false;
  }
  r->load(r->last_address());
  return G_SOURCE_REMOVE;
}

void ViewRecovery::web_process_ended(shell::ViewRecord& record,
                                     WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  record.web_process_gone = true;
  if (!state_.on_web_process_ended(RecoveryClock::now())) {
    log::warning("the page's process ended three times within a minute; not reloading");
    return;
  }
  log::info("the page's process ended; reloading " + last_address());
  // From the event loop, once the engine has finished tearing the old process down.
  if (reload_source_ == 0) reload_source_ = g_idle_add(reload_after_end, this);
}

void attach_recovery(shell::ViewRecord& record, const std::string& start) {
  record.behaviour = std::make_unique<ViewRecovery>(record.view, start);
}

// Lives until exit; launches still queued then are dropped.
desktop::HandOffQueue& hand_off_queue() {
  static desktop::HandOffQueue queue;
  return queue;
}

// Each view keeps its own policy state (its documents, its budget); the launches go through the
// one queue, in order.
shell::ViewFilters view_filters() {
  auto policy = std::make_shared<NavigationPolicy>(hand_off_queue());
  shell::ViewFilters filters;
  filters.navigation = [policy](const shell::NavigationEvent& e) {
    return policy->decide(NavigationRequest{e.address, e.engine_gesture, e.document, e.input,
                                            shell::UserInput::Clock::now(),
                                            e.frame == shell::Frame::kMain});
  };
  filters.new_window = [policy](const shell::NewWindowEvent& e) {
    const shell::NavigationEvent& n = e.navigation;
    return policy->decide_new_window(
        NavigationRequest{n.address, n.engine_gesture, n.document, n.input,
                          shell::UserInput::Clock::now(), true},
        e.room_for_a_child);
  };
  return filters;
}

// A child window gets what the main window has: recovery, keys and the find bar.
void attach_child_window(shell::ViewRecord& record, GtkWindow* window) {
  attach_window_keys(*record.app, window, record.view);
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
  const settings::MonitorSize min = window_minimum();
  spec.min_width = min.width;
  spec.min_height = min.height;
  app.set_zoom_percent(opening.zoom);
  app.set_view_program(shell::ViewProgram{view_filters, attach_recovery, attach_child_window});
  shell::ViewFilters filters = view_filters();
  spec.navigation_filter = std::move(filters.navigation);
  spec.new_window_filter = std::move(filters.new_window);
  // Started for an address (from the desktop): the window opens there, and comes back to the
  // start address only when nothing has committed.
  if (app.requested_address()) spec.url = *app.requested_address();
  if (auto s = shell::create_window(app, std::move(spec)); !s) return s;
  if (auto entry = app.webviews().find(std::string(settings::kMainLabel))) {
    if (shell::ViewRecord* record = shell::view_record(entry->view)) {
      attach_recovery(*record, app.requested_address().value_or(start->href()));
    }
    check_spelling_after_first_load(entry->view);
    if (auto window = app.windows().find(std::string(settings::kMainLabel))) {
      attach_window_keys(app, *window, entry->view);
      remember_window_state(app, *window, opening);
    }
  }
  return ok();
}

void open_in_main_window(shell::App& app, const std::string& address) {
  auto entry = app.webviews().find(std::string(settings::kMainLabel));
  if (!entry) return;
  log::debug("showing an address the desktop passed");
  webkit_web_view_load_uri(entry->view, address.c_str());
}

}  // namespace lumeto::app
