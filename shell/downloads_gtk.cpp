#include "shell/downloads_gtk.hpp"

#include <glib.h>

#include "platform/desktop/launcher.hpp"
#include "platform/desktop/reveal_bus.hpp"
#include "platform/log.hpp"
#include "platform/worker_pool.hpp"
#include "settings/app_settings.hpp"
#include "settings/names.hpp"
#include "shell/app.hpp"

namespace lumeto::shell {
namespace {

using desktop::TargetError;

// The user's download folder: the desktop's own (made when missing), else ~/Downloads.
std::string download_folder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir != nullptr && *dir != '\0') return dir;
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return fallback;
}

DownloadFailure failure_of(TargetError::Kind kind) {
  switch (kind) {
    case TargetError::Kind::kNotWritable:
      return DownloadFailure::kFolderNotWritable;
    case TargetError::Kind::kNoSpace:
      return DownloadFailure::kNoSpace;
    case TargetError::Kind::kNoFreeName:
      return DownloadFailure::kNoFreeName;
    case TargetError::Kind::kOther:
      break;
  }
  return DownloadFailure::kOther;
}

std::string base_name(const std::string& path) {
  g_autofree char* name = g_path_get_basename(path.c_str());
  return name;
}

// What a download is called until the engine suggests a name: the last part of its address.
std::string name_from_address(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  g_autoptr(GUri) parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const char* path = parsed != nullptr ? g_uri_get_path(parsed) : nullptr;
  if (path == nullptr || *path == '\0') return std::string(desktop::kFallbackDownloadName);
  g_autofree char* last = g_path_get_basename(path);
  if (g_strcmp0(last, "/") == 0) return std::string(desktop::kFallbackDownloadName);
  g_autofree char* plain = g_uri_unescape_string(last, nullptr);
  return desktop::safe_file_name(plain != nullptr ? plain : last);
}

// How often a running download's row is brought up to date.
constexpr gint64 kRefreshMicros = 100 * 1000;

}  // namespace

// One engine download while it runs; its handlers are disconnected before it is freed.
struct Downloads::Tracked {
  Downloads* owner;
  std::uint64_t id;
  GRef<WebKitDownload> download;
  std::string folder;
  bool settled =
      false;  // its end is decided (failed, cancelled, abandoned): later events only end it
  gint64 refreshed = 0;
  guint refresh_source = 0;  // a row update held back by the rate bound

  ~Tracked() {
    if (refresh_source != 0) g_source_remove(refresh_source);
  }
};

// Targets claimed on a worker whose answer has not reached the main thread yet, so that an app
// that ends in between still removes them.
struct Downloads::Claims {
  std::mutex mutex;
  Downloads* owner = nullptr;  // null once the app ends
  std::set<std::string> undelivered;
};

Downloads::Downloads(App& app)
    : app_(app),
      bar_(DownloadBar::Actions{
          [this](std::uint64_t id) { cancel(id); },
          [this](std::uint64_t id) { open(id, false); },
          [this](std::uint64_t id) { open(id, true); },
          [this] {
            list_.forget_ended();
            changed();
          },
      }),
      claims_(std::make_shared<Claims>()) {
  claims_->owner = this;
}

Downloads::~Downloads() {
  abandon_all();
}

void Downloads::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  DownloadEntry& entry = d->list_.add(name_from_address(download));
  if (!entry.active()) {
    // Over the bound: shown as refused, never saved.
    log::debug("download refused: too many at once");
    // Never the engine's own destination, should it still ask for one.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) -> gboolean {
                       webkit_download_cancel(refused);
                       return TRUE;
                     }),
                     nullptr);
    webkit_download_cancel(download);
    d->changed();
    return;
  }
  auto tracked = std::make_unique<Tracked>(
      Tracked{d, entry.id, GRef<WebKitDownload>::share(download), download_folder()});
  Tracked* t = tracked.get();
  d->tracked_.emplace(entry.id, std::move(tracked));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), t);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received), t);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), t);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), t);
  d->changed();
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                          gpointer data) {
  auto* t = static_cast<Tracked*>(data);
  Downloads* d = t->owner;
  const std::string name = desktop::safe_file_name(suggested != nullptr ? suggested : "");
  std::optional<std::uint64_t> total;
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    if (const guint64 length = webkit_uri_response_get_content_length(response)) total = length;
  }
  if (DownloadEntry* entry = d->list_.find(t->id)) {
    entry->name = name;
    entry->total = total;
  }
  d->changed();
  // The folder is made and the name claimed on a worker; the download waits for its destination.
  run_on_worker([claims = d->claims_, id = t->id, folder = t->folder, name, total] {
    std::lock_guard lock(claims->mutex);
    if (claims->owner == nullptr) return;
    Result<std::string, TargetError> target =
        Err{TargetError{TargetError::Kind::kNoSpace, "not enough free space"}};
    const auto space = total ? desktop::free_bytes(folder) : std::nullopt;
    if (!space || *space >= *total) target = desktop::claim_download_target(folder, name);
    if (target) claims->undelivered.insert(*target);
    run_on_main([claims, id, target = std::move(target)]() mutable {
      Downloads* owner = nullptr;
      {
        std::lock_guard held(claims->mutex);
        if (target) claims->undelivered.erase(*target);
        owner = claims->owner;
      }
      if (owner != nullptr) {
        owner->claimed(id, std::move(target));
      } else if (target) {
        desktop::remove_partial_download(*target);
      }
    });
  });
  return TRUE;
}

void Downloads::claimed(std::uint64_t id, Result<std::string, TargetError> target) {
  auto found = tracked_.find(id);
  DownloadEntry* entry = list_.find(id);
  if (found == tracked_.end() || entry == nullptr || found->second->settled) {
    // Cancelled while the name was being claimed.
    if (target) run_on_worker([path = *target] { desktop::remove_partial_download(path); });
    return;
  }
  Tracked& t = *found->second;
  if (!target) {
    log::info("a download cannot be saved in " + t.folder + ": " + target.error().cause);
    fail(t, failure_of(target.error().kind));
    return;
  }
  entry->path = *target;
  entry->name = base_name(*target);
  entry->state = DownloadState::kRunning;
  // The claimed file is our own empty placeholder: the engine writes over it.
  webkit_download_set_allow_overwrite(t.download.get(), TRUE);
  webkit_download_set_destination(t.download.get(), target->c_str());
  changed();
}

void Downloads::on_received(WebKitDownload* download, guint64, gpointer data) {
  auto* t = static_cast<Tracked*>(data);
  DownloadEntry* entry = t->owner->list_.find(t->id);
  if (entry == nullptr || t->settled) return;
  entry->received = webkit_download_get_received_data_length(download);
  const gint64 now = g_get_monotonic_time();
  if (now - t->refreshed >= kRefreshMicros) {
    t->refreshed = now;
    t->owner->changed();
  } else if (t->refresh_source == 0) {
    // The last chunk before a pause must show too.
    t->refresh_source = g_timeout_add(
        static_cast<guint>(kRefreshMicros / 1000),
        +[](gpointer pending) -> gboolean {
          auto* held = static_cast<Tracked*>(pending);
          held->refresh_source = 0;
          held->refreshed = g_get_monotonic_time();
          held->owner->changed();
          return G_SOURCE_REMOVE;
        },
        t);
  }
}

void Downloads::fail(Tracked& t, DownloadFailure why) {
  t.settled = true;
  if (DownloadEntry* entry = list_.find(t.id)) {
    entry->state =
        why == DownloadFailure::kNone ? DownloadState::kCancelled : DownloadState::kFailed;
    entry->failure = why;
    if (!entry->path.empty()) {
      run_on_worker([path = entry->path] { desktop::remove_partial_download(path); });
    }
  }
  // The engine answers with "failed" (as cancelled) and "finished", which end the tracking.
  webkit_download_cancel(t.download.get());
  changed();
}

void Downloads::on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* t = static_cast<Tracked*>(data);
  Downloads* d = t->owner;
  if (t->settled) return;
  DownloadEntry* entry = d->list_.find(t->id);
  if (entry == nullptr) return;
  t->settled = true;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    entry->state = DownloadState::kCancelled;
  } else {
    log::info("a download failed (" + std::string(g_quark_to_string(error->domain)) + " " +
              std::to_string(error->code) + "): " + error->message);
    // The folder tells a full disk or a folder that became read-only from a network cut, in any
    // language; read before the partial file goes and frees its space.
    DownloadFailure why =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK)
            ? DownloadFailure::kNetwork
            : DownloadFailure::kOther;
    const guint64 written = webkit_download_get_received_data_length(t->download.get());
    if (auto kind = desktop::diagnose_folder(t->folder, written)) why = failure_of(*kind);
    entry->state = DownloadState::kFailed;
    entry->failure = why;
  }
  if (!entry->path.empty()) {
    run_on_worker([path = entry->path] { desktop::remove_partial_download(path); });
  }
  d->changed();
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* t = static_cast<Tracked*>(data);
  Downloads* d = t->owner;
  if (DownloadEntry* entry = d->list_.find(t->id); entry != nullptr && !t->settled) {
    entry->received = webkit_download_get_received_data_length(download);
    if (entry->total && entry->received < *entry->total) {
      // The engine calls a connection cut before the announced length a finished download:
      // the file is incomplete, so it is a failure and the file goes.
      log::info("a download ended short of its length: " + std::to_string(entry->received) +
                " of " + std::to_string(*entry->total) + " bytes");
      entry->state = DownloadState::kFailed;
      entry->failure = DownloadFailure::kNetwork;
      run_on_worker([path = entry->path] { desktop::remove_partial_download(path); });
    } else {
      entry->state = DownloadState::kDone;
      if (!entry->total) entry->total = entry->received;
    }
  }
  d->end(t->id);
}

void Downloads::end(std::uint64_t id) {
  auto found = tracked_.find(id);
  if (found == tracked_.end()) return;
  g_signal_handlers_disconnect_by_data(found->second->download.get(), found->second.get());
  tracked_.erase(found);
  changed();
}

void Downloads::cancel(std::uint64_t id) {
  auto found = tracked_.find(id);
  if (found == tracked_.end() || found->second->settled) return;
  fail(*found->second, DownloadFailure::kNone);
}

void Downloads::open(std::uint64_t id, bool in_folder) {
  const DownloadEntry* entry = list_.find(id);
  if (entry == nullptr || entry->state != DownloadState::kDone) return;
  // The user's own click on our button: the file goes to the desktop's handler or file manager.
  run_on_worker([path = entry->path, in_folder] {
    const Status<> s =
        in_folder ? desktop::reveal_items_in_dir({path}) : desktop::hand_off_to_desktop(path);
    if (!s) log::info("cannot show the downloaded file: " + s.error());
  });
}

void Downloads::changed() {
  if (auto window = app_.windows().find(std::string(settings::kMainLabel))) {
    bar_.show(*window, list_);
  }
  update_inhibit();
}

void Downloads::update_inhibit() {
  GtkApplication* gtk_app = app_.gtk_app();
  if (gtk_app == nullptr) return;
  if (running() && inhibit_ == 0) {
    auto window = app_.windows().find(std::string(settings::kMainLabel));
    // The session manager asks the user before a logout ends the downloads.
    inhibit_ = gtk_application_inhibit(gtk_app, window ? *window : nullptr,
                                       GTK_APPLICATION_INHIBIT_LOGOUT, "Hay descargas en curso");
  } else if (!running() && inhibit_ != 0) {
    gtk_application_uninhibit(gtk_app, inhibit_);
    inhibit_ = 0;
  }
}

void Downloads::confirm_close(GtkWindow* window, std::function<void()> proceed) {
  if (!running()) {
    proceed();
    return;
  }
  if (question_ != nullptr) {
    gtk_window_present(GTK_WINDOW(question_));
    return;
  }
  const std::string app_name(app_.context().settings->display_name);
  question_ = gtk_message_dialog_new(
      window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", "\u00bfCancelar las descargas en curso?");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question_),
      "Si cierra %s ahora, las descargas se cancelar\u00e1n y se borrar\u00e1n los archivos a "
      "medio descargar.",
      app_name.c_str());
  gtk_dialog_add_button(GTK_DIALOG(question_), "Seguir descargando", GTK_RESPONSE_CANCEL);
  GtkWidget* close = gtk_dialog_add_button(GTK_DIALOG(question_), "Cerrar y cancelar las descargas",
                                           GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(close), "destructive-action");
  // The safe answer is the default one, and Escape's.
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_CANCEL);
  g_object_add_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
  struct Answer {
    std::function<void()> proceed;
  };
  g_signal_connect_data(
      question_, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto go_on = static_cast<Answer*>(data)->proceed;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (response == GTK_RESPONSE_ACCEPT) {
          log::debug("downloads: the user chose to close and cancel them");
          go_on();
        } else {
          log::debug("downloads: the user kept the window");
        }
      }),
      new Answer{std::move(proceed)}, [](gpointer a, GClosure*) { delete static_cast<Answer*>(a); },
      GConnectFlags(0));
  log::debug("downloads: asking before the window closes");
  gtk_widget_show(question_);
}

void Downloads::abandon_all() {
  {
    std::lock_guard lock(claims_->mutex);
    claims_->owner = nullptr;
    for (const std::string& path : claims_->undelivered) desktop::remove_partial_download(path);
    claims_->undelivered.clear();
  }
  for (auto& [id, t] : tracked_) {
    g_signal_handlers_disconnect_by_data(t->download.get(), t.get());
    if (!t->settled) webkit_download_cancel(t->download.get());
    if (DownloadEntry* entry = list_.find(id); entry != nullptr && !entry->path.empty()) {
      // Now, on this thread: the process may end right after.
      desktop::remove_partial_download(entry->path);
      entry->state = DownloadState::kCancelled;
    }
  }
  if (!tracked_.empty()) log::debug("downloads: abandoned " + std::to_string(tracked_.size()));
  tracked_.clear();
}

}  // namespace lumeto::shell
