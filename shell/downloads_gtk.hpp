// Every download of every view: where it is saved (never over an existing file), what the window
// shows of it, and what becomes of it when the app ends.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/desktop/download_target.hpp"
#include "platform/gref.hpp"
#include "shell/download_bar_gtk.hpp"
#include "shell/downloads.hpp"

namespace lumeto::shell {

class App;

class Downloads {
 public:
  explicit Downloads(App& app);
  ~Downloads();  // abandons what still runs
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Takes over the downloads of every view on `context`.
  void attach(WebKitWebContext* context);

  // Whether a download is under way.
  bool running() const { return list_.active_count() > 0; }

  // The user asked to close `window`, which ends the app. With downloads under way the user is
  // asked first; `proceed` runs when nothing runs or the user chose to cancel them. Keeping the
  // window (and the downloads) is the safe answer.
  void confirm_close(GtkWindow* window, std::function<void()> proceed);

  // The app is ending: every download under way is cancelled and its partial file removed now.
  void abandon_all();

  const DownloadList& list() const { return list_; }

 private:
  struct Tracked;
  struct Claims;
  static void on_started(WebKitWebContext*, WebKitDownload*, gpointer self);
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer tracked);
  static void on_received(WebKitDownload*, guint64, gpointer tracked);
  static void on_failed(WebKitDownload*, GError*, gpointer tracked);
  static void on_finished(WebKitDownload*, gpointer tracked);

  void claimed(std::uint64_t id, Result<std::string, desktop::TargetError> target);
  void fail(Tracked& t, DownloadFailure why);
  void end(std::uint64_t id);
  void cancel(std::uint64_t id);
  void open(std::uint64_t id, bool in_folder);
  void changed();
  void update_inhibit();

  App& app_;
  DownloadList list_;
  std::map<std::uint64_t, std::unique_ptr<Tracked>> tracked_;
  DownloadBar bar_;
  std::shared_ptr<Claims> claims_;
  GtkWidget* question_ = nullptr;  // the close question while it is shown
  guint inhibit_ = 0;              // holds the session's end while downloads run
};

}  // namespace lumeto::shell
