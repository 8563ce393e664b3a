// Creating windows and their web views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "shell/app.hpp"
#include "shell/child_window.hpp"
#include "shell/view_record.hpp"

namespace lumeto::shell {

struct WindowSpec {
  std::string label;
  std::string url;  // loaded as a remote address
  std::string title;
  int width = 0, height = 0;          // logical pixels
  int min_width = 0, min_height = 0;  // logical pixels
  bool maximized = false;             // opens maximised
  NavigationFilter navigation_filter;
  NewWindowFilter new_window_filter;  // none: the view opens no window
};

// Creates the window, then its web view. The window lives in the app's window registry until it
// is destroyed; the caller keeps no reference.
Status<> create_window(App& app, WindowSpec spec);

// Web view of the window `window_label`, filling `container`.
Status<> create_webview(App& app, GtkWindow* window, GtkContainer* container,
                        const WindowSpec& spec);

// How one web view is made: every view (the main window's, each child window's) is made by
// make_view, with the same record, handlers, scripts and bridge.
struct ViewMaking {
  std::string label;
  std::string window_label;
  std::string start;                 // the address it opens first
  WebKitWebView* related = nullptr;  // the opener of a page's new window: same process
  std::string scripts_of;            // see ViewRecord::scripts_of
  bool child = false;
  NavigationFilter filter;
  NewWindowFilter new_window_filter;
};
// The view, its record and its handlers, in the web-view registry; not yet in a window.
Result<ViewRecord*> make_view(App& app, const ViewMaking& making);

// Child windows (the windows the app opens beside the main one for in-app pages) open now.
std::size_t count_child_windows(App& app);
// The view for a page's new-window request (window.open, target="_blank") from `opener`: related
// to it, so that the new page keeps its opener. Its window appears when the engine says the view
// is ready. Null when it cannot be made.
GtkWidget* create_child_view(ViewRecord& opener, WebKitNavigationAction* action,
                             const std::string& address);
// A child window showing `address` for the user (a Ctrl, Shift or middle click): no opener.
void open_child_window(ViewRecord& from, const std::string& address);

// Handlers attached to every web view, each given the view's record.
// Navigation filter, load events, page messages, side mouse buttons, real input.
void attach_view_handlers(ViewRecord& record, WebKitUserContentManager* manager);
// Closing: the view's close signal closes its window only at the end of the user's close request
// (or of a WebDriver session), never at a page's own window.close().
void attach_close_handling(ViewRecord& record);
// Notifications: granted to the service's own pages and shown on the desktop; every other
// permission request refused.
void attach_notifications(ViewRecord& record);
// The context menu without the entries this app can never carry out.
void attach_context_menu(WebKitWebView* view);

// The user asked to close the window of `view`: the page's leave-page handler is asked first, and
// the window goes once the page agrees.
void request_user_close(WebKitWebView* view);

}  // namespace lumeto::shell
