// Creating windows and their web views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"
#include "shell/app.hpp"

namespace lumeto::url {
class Url;
}

namespace lumeto::shell {

// The program's navigation filter: true lets the navigation proceed. Besides the address it gets
// whether a user gesture is behind the navigation and a number naming the view's current main
// document (it changes whenever a new document commits).
using NavigationFilter =
    std::function<bool(const url::Url& address, bool user_gesture, std::uint64_t document)>;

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

}  // namespace lumeto::shell
