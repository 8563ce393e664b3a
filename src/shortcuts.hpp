// The window's own keys: which key, with which modifiers, means which action. Most act only on
// key presses the page left alone; the toolkit glue asks here.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumeto::app {

enum class Shortcut {
  kNone,
  kFind,  // open the find bar (or focus it)
  kFindNext,
  kFindPrevious,
  kEscape,  // close the find bar, else leave the full screen F11 entered
  kPrint,
  kFullScreen,  // toggle
  kBack,
  kForward,
  kReload,                // F5, Ctrl+R
  kReloadBypassingCache,  // the same with Shift
};

// Where the key is being looked at: in the window once nothing else consumed it, in the find
// bar's entry (which gives Enter its find meaning), or on the page's view before the page sees it
// (only the keys the engine would never hand back).
enum class KeyPlace { kWindow, kFindEntry, kBeforePage };

// Modifier bits as the glue reports them; kOther is any modifier not named here (Super, Meta,
// Hyper), which makes every key none of ours. Caps Lock and Num Lock are never reported.
enum KeyModifier : unsigned { kCtrl = 1, kShift = 2, kAlt = 4, kOther = 8 };

// `keyval` is an X keysym as GDK reports it; letters count the same in either case.
Shortcut shortcut_for(std::uint32_t keyval, unsigned modifiers, KeyPlace place);

// English name for diagnostics.
std::string_view shortcut_name(Shortcut s);

}  // namespace lumeto::app
