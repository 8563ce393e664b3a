// Creating windows and their web views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"
#include "shell/app.hpp"
#include "shell/user_input.hpp"

namespace lumeto::url {
class Url;
}

namespace lumeto::shell {

// One navigation decision of a view: the address, the engine's gesture flag, a number naming the
// view's current main document (it changes whenever a new document commits) and the real input
// the view received, which the filter may spend.
struct NavigationEvent {
  const url::Url& address;
  bool engine_gesture;
  std::uint64_t document;
  UserInput& input;
};

// The program's navigation filter: true lets the navigation proceed.
using NavigationFilter = std::function<bool(const NavigationEvent&)>;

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

// Handlers attached to every web view.
void attach_navigation_filter(App& app, WebKitWebView* view, const std::string& label,
                              NavigationFilter filter);
void attach_page_load_hooks(App& app, WebKitWebView* view, const std::string& label);
void attach_side_buttons(WebKitWebView* view);
void attach_file_drops(App& app, WebKitWebView* view, const std::string& label);
// Closing: the view's close signal closes its window only at the end of the user's close request
// (or of a WebDriver session), never at a page's own window.close().
void attach_close_handling(WebKitWebView* view);
// The context menu without the entries this app can never carry out.
void attach_context_menu(WebKitWebView* view);

// The user asked to close the window of `view`: the page's leave-page handler is asked first, and
// the window goes once the page agrees.
void request_user_close(WebKitWebView* view);

}  // namespace lumeto::shell
