// Child windows, the windows the app opens beside the main one for in-app pages (a pop-up
// sign-in, a "Ver PDF" link): how many, how large, and what their title says. Plain rules; the
// toolkit side is child_window_gtk.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumeto::shell {

// At most this many child windows at a time: a page cannot bury the desktop in windows, even
// with the user clicking.
inline constexpr std::size_t kMaxChildWindows = 8;

// The title of a child window that shows `address`: whose page it is comes first (a pop-up may
// show a look-alike sign-in), then the app's name. An address without a host ("about:blank")
// is named whole.
std::string child_window_title(std::string_view address, std::string_view app_name);

struct WindowSize {
  int width = 0, height = 0;
};
// The size of a new child window. A page's window.open may ask for one (a sign-in pop-up does);
// it is kept within [kSmallest, `largest`]. A link (target="_blank", a Ctrl or middle click)
// asks for none the engine would tell apart from its own default, and gets `largest`.
inline constexpr WindowSize kSmallestChild{360, 280};
WindowSize child_window_size(bool from_link, WindowSize asked, WindowSize largest);

}  // namespace lumeto::shell
