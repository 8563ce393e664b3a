// Everything the shell keeps of one web view: made once when the view is created, owned by the
// view and freed with it, after its signal handlers are gone. Every handler of the view gets this
// record; one load-changed handler keeps it current and calls the hooks that need the event.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/document.hpp"
#include "shell/close_gate.hpp"
#include "shell/file_drops_gtk.hpp"
#include "shell/notices.hpp"
#include "shell/user_input.hpp"

namespace lumeto::url {
class Url;
}

namespace lumeto::shell {

class App;
struct ViewRecord;

// One navigation decision of a view: the address, the engine's gesture flag, the view's current
// main document and the real input the view received, which the filter may spend.
struct NavigationEvent {
  const url::Url& address;
  bool engine_gesture;
  bridge::DocumentNumber document;
  UserInput& input;
};

// The program's navigation filter: true lets the navigation proceed.
using NavigationFilter = std::function<bool(const NavigationEvent&)>;

// Called after the record has taken in a main-frame load event (on a commit: the new document
// number and address).
using LoadHook = std::function<void(ViewRecord&, WebKitLoadEvent)>;

struct ViewRecord {
  App* app = nullptr;
  WebKitWebView* view = nullptr;  // the record's owner
  std::string label;
  std::optional<std::string> data_directory;

  std::string start_address;          // what the view was made to show
  bridge::DocumentNumber document{};  // moves on with every main-frame commit
  std::string committed_address;      // the address of the last main-frame commit
  // One of our own built-in pages is shown (an error page): it has no bridge, so requests from it
  // and answers to it go nowhere.
  bool built_in_page = false;
  // Its web process ended and no page has committed since (a reload key reloads at once).
  bool web_process_gone = false;

  NavigationFilter filter;
  UserInput input;                     // presses GDK delivered to the view
  int side_clicks = 1;                 // of the side-button press in progress, as GTK counted it
  FileDrops drops;                     // files dragged from the desktop
  NoticeRate notices;                  // desktop notifications the page showed lately
  CloseGate close_gate;                // tells the user's close from the page's own
  bool close_pressed = false;          // a button of the leave-page confirmation was pressed,
  bool close_pressed_default = false;  // and it was the dialog's default ("leave") one

  std::vector<LoadHook> load_hooks;  // the program's, in the order they were added
};

// The record of a view this shell created; null for any other.
ViewRecord* view_record(WebKitWebView* view);

// Lets the program react to the view's main-frame loads. The hook lives as long as the view.
void add_load_hook(WebKitWebView* view, LoadHook hook);

}  // namespace lumeto::shell
