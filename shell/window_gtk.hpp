// Creating windows and their web views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"
#include "shell/app.hpp"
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
};

// Creates the window, then its web view. The window lives in the app's window registry until it
// is destroyed; the caller keeps no reference.
Status<> create_window(App& app, WindowSpec spec);

// Web view of the window `window_label`, filling `container`.
Status<> create_webview(App& app, GtkWindow* window, GtkContainer* container,
                        const WindowSpec& spec);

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
