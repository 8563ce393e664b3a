// Files dragged from the desktop onto a web view: reported to the page as drag events with their
// paths; drags of addresses and the page's own drags stay the engine's.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace lumeto::shell {

// The drag in progress over one view.
struct FileDrops {
  bool entered = false;
  bool dropping = false;
  bool data_requested = false;
  // A drag found to carry addresses, not local files: the engine's. Only compared, never used.
  const GdkDragContext* foreign = nullptr;
  guint leave_source = 0;
  std::vector<std::string> paths;
  int x = 0, y = 0;

  FileDrops() = default;
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;
  // A pending leave must not fire for a view that is gone.
  ~FileDrops() {
    if (leave_source != 0) g_source_remove(leave_source);
  }
};

struct ViewRecord;
void attach_file_drops(ViewRecord& record);

}  // namespace lumeto::shell
