// Everything the shell keeps of one web view: made once when the view is created, owned by the
// view and freed with it, after its signal handlers are gone. Every handler of the view gets this
// record; one load-changed handler keeps it current and calls the hooks that need the event.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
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

// Which frame's rules a navigation meets. The engine does not say when it asks about a
// navigation (a sub-frame's load and the top document's look the same); it does when the
// response is in. kMain: the top document's, known or taken as such (a form submission).
enum class Frame { kUnknown, kMain };

// One navigation decision of a view: the address, the engine's gesture flag, the view's current
// main document and the real input the view received, which the filter may spend.
struct NavigationEvent {
  const url::Url& address;
  bool engine_gesture;
  bridge::DocumentNumber document;
  UserInput& input;
  Frame frame = Frame::kUnknown;
};

// The program's navigation filter: true lets the navigation proceed.
using NavigationFilter = std::function<bool(const NavigationEvent&)>;

// A page asked for a new window (window.open, a target="_blank" link) or the user asked for one
// (Ctrl, Shift or middle click on a link). True when a child window may open for the address;
// false refuses it, after the program has handed it to the desktop if its rules allow.
struct NewWindowEvent {
  NavigationEvent navigation;
  bool room_for_a_child;  // fewer child windows are open than the app allows
};
using NewWindowFilter = std::function<bool(const NewWindowEvent&)>;

// The program's filters of one view, sharing that view's state.
struct ViewFilters {
  NavigationFilter navigation;
  NewWindowFilter new_window;
};

// What the view shows, as far as the bridge and the recovery are concerned. A built-in page (the
// error page) has no bridge, so requests from it and answers to it go nowhere.
enum class Shown {
  kWebPage,         // a page of the web (or nothing yet)
  kBuiltInLoading,  // a built-in page was asked for and has not committed: its own load start
                    // is not another load
  kBuiltIn,         // a built-in page committed, until the next commit
};

// The program's own part of one view (its recovery), told of the view's events by the shell's one
// handler per signal, after the record has taken them in. Owned by the record.
class ViewBehaviour {
 public:
  virtual ~ViewBehaviour() = default;
  virtual void load_changed(ViewRecord&, WebKitLoadEvent) {}
  // A main-frame load failed: true when handled (no engine error page).
  virtual bool load_failed(ViewRecord&, const char* /*uri*/, const GError*) { return false; }
  virtual bool tls_failed(ViewRecord&, const char* /*uri*/) { return false; }
  virtual void web_process_ended(ViewRecord&, WebKitWebProcessTerminationReason) {}
};

// The window's keys, told of a key press before the page sees it: true consumes it.
using KeyHook = std::function<bool(GdkEventKey&)>;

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
  // Its web process ended and no page has committed since (a reload key reloads at once).
  bool web_process_gone = false;
  Shown shown = Shown::kWebPage;
  bool child = false;  // the view of a child window (not the main window's)
  // A page's new window runs on its opener's page scripts and message channel (the engine's
  // choice): the label of the view whose those are; empty for a view with its own.
  std::string scripts_of;

  NavigationFilter filter;
  NewWindowFilter new_window_filter;
  std::unique_ptr<ViewBehaviour> behaviour;  // the program's; null until it attaches one
  UserInput input;                           // presses GDK delivered to the view
  int side_clicks = 1;                 // of the side-button press in progress, as GTK counted it
  FileDrops drops;                     // files dragged from the desktop
  NoticeRate notices;                  // desktop notifications the page showed lately
  CloseGate close_gate;                // tells the user's close from the page's own
  bool close_pressed = false;          // the leave-page confirmation was answered by a button
                                       // or Escape,
  bool close_pressed_default = false;  // and it was the dialog's default ("leave") one

  std::vector<LoadHook> load_hooks;  // the program's, in the order they were added
  KeyHook keys_before_page;          // the window's shortcuts (set with the window's keys)
};

// The record of a view this shell created; null for any other.
ViewRecord* view_record(WebKitWebView* view);

// Lets the program react to the view's main-frame loads. The hook lives as long as the view.
void add_load_hook(WebKitWebView* view, LoadHook hook);

}  // namespace lumeto::shell
