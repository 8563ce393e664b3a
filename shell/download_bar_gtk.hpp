// The downloads bar at the bottom of the main window: one row per download of the run, with its
// name, progress and the user's actions on it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>

#include "shell/downloads.hpp"

namespace lumeto::shell {

class DownloadBar {
 public:
  using Action = std::function<void(std::uint64_t id)>;
  struct Actions {
    Action cancel;
    Action open;
    Action show_in_folder;
    std::function<void()> clear;  // forget the downloads that have ended
  };

  explicit DownloadBar(Actions actions) : actions_(std::move(actions)) {}
  ~DownloadBar();
  DownloadBar(const DownloadBar&) = delete;
  DownloadBar& operator=(const DownloadBar&) = delete;

  // Makes the bar show `list` in `window` (the bar is made at the window's bottom on first use,
  // and hidden while the list is empty).
  void show(GtkWindow* window, const DownloadList& list);

 private:
  struct Row {
    GtkWidget* box = nullptr;
    GtkWidget* name = nullptr;
    GtkWidget* status = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* cancel = nullptr;
    GtkWidget* open = nullptr;
    GtkWidget* show_in_folder = nullptr;
  };
  struct Clicked {
    DownloadBar* bar;
    std::uint64_t id;
    int which;
  };

  void make(GtkWindow* window);
  Row& row_for(const DownloadEntry& entry);
  void update(Row& row, const DownloadEntry& entry);
  GtkWidget* action_button(const char* label, std::uint64_t id, int which);
  static void on_clicked(GtkButton*, gpointer data);
  static void on_clear(GtkButton*, gpointer data);

  Actions actions_;
  GtkWidget* bar_ = nullptr;  // owned by the window; nulled when it is destroyed
  GtkWidget* rows_ = nullptr;
  std::map<std::uint64_t, Row> shown_;
};

}  // namespace lumeto::shell
