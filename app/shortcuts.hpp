// The window's own keys: one table of which key, with which modifiers, means which action, and
// who sees it first, the page or the window. The toolkit glue asks here in one place.
#pragma once

#include <cstdint>
#include <span>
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
  kZoomIn,
  kZoomOut,
  kZoomReset,
  kCloseWindow,  // the window the key was pressed in, as its close button does
  kQuit,         // every window, each as its close button does
};

// Who sees the key first.
enum class First {
  kPage,    // the window acts only on a key the page left alone
  kWindow,  // always the user's: the page never sees it
  // The page's, except in full screen, which the key must always be able to leave.
  kWindowInFullScreen,
  // The page's, except when the page cannot answer: our own error page, a web process that has
  // ended or does not answer.
  kPageUnlessStuck,
};

// Where the keyboard focus is: anywhere in the window, or the find bar's entry (which gives
// Enter its find meaning).
enum class KeyPlace { kWindow, kFindEntry };

// Modifier bits as the glue reports them; kOther is any modifier not named here (Super, Meta,
// Hyper), which makes every key none of ours. Caps Lock and Num Lock are never reported.
enum KeyModifier : unsigned { kCtrl = 1, kShift = 2, kAlt = 4, kOther = 8 };

struct ShortcutMatch {
  Shortcut action = Shortcut::kNone;
  First first = First::kPage;
  bool operator==(const ShortcutMatch&) const = default;
};

// `keyval` is an X keysym as GDK reports it, already made Latin (below); letters count the same
// in either case.
ShortcutMatch shortcut_for(std::uint32_t keyval, unsigned modifiers, KeyPlace place);

// What the window knows of itself and its page when a key arrives.
struct KeyState {
  bool full_screen = false;  // the window is full screen
  bool page_stuck = false;   // error page, ended web process or one that does not answer
};

// Whether the window takes the key before the page sees it; otherwise it acts only when the page
// hands the key back unused.
bool taken_before_page(First first, const KeyState& state);

// One keysym the hardware key of a press gives in a layout group, at a shift level.
struct KeyLevel {
  std::uint32_t keyval;
  int group;
  int level;
};

// The key a shortcut is matched by: the keysym itself when it is Latin or not a character (F5,
// Escape, arrows), else the Latin keysym the same hardware key has at its first level in another
// group (Ctrl+F on a Russian layout is Ctrl+"а" on the F key), lower-cased; the keysym itself
// when no group has one.
std::uint32_t latin_keyval(std::uint32_t keyval, std::span<const KeyLevel> same_key);

// English name for diagnostics.
std::string_view shortcut_name(Shortcut s);

}  // namespace lumeto::app
