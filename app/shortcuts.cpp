#include "app/shortcuts.hpp"

#include <array>

namespace lumeto::app {
namespace {

// X keysyms.
namespace key {
constexpr std::uint32_t kLowerF = 0x66;
constexpr std::uint32_t kLowerP = 0x70;
constexpr std::uint32_t kLowerQ = 0x71;
constexpr std::uint32_t kLowerR = 0x72;
constexpr std::uint32_t kLowerW = 0x77;
constexpr std::uint32_t kPlus = 0x2b;
constexpr std::uint32_t kMinus = 0x2d;
constexpr std::uint32_t kZero = 0x30;
constexpr std::uint32_t kEqual = 0x3d;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kKeypadEnter = 0xff8d;
constexpr std::uint32_t kIsoEnter = 0xfe34;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kLeft = 0xff51;
constexpr std::uint32_t kRight = 0xff53;
constexpr std::uint32_t kKeypadLeft = 0xff96;
constexpr std::uint32_t kKeypadRight = 0xff98;
constexpr std::uint32_t kKeypadAdd = 0xffab;
constexpr std::uint32_t kKeypadSubtract = 0xffad;
constexpr std::uint32_t kKeypadZero = 0xffb0;
constexpr std::uint32_t kF3 = 0xffc0;
constexpr std::uint32_t kF5 = 0xffc2;
constexpr std::uint32_t kF11 = 0xffc8;
constexpr std::uint32_t kBack = 0x1008ff26;     // XF86Back: the keyboard's own Back key
constexpr std::uint32_t kForward = 0x1008ff27;  // XF86Forward
}  // namespace key

// kAnywhere: in the window or the find entry; kFindEntry: only in the find entry.
enum class Where { kAnywhere, kFindEntry };

struct Row {
  std::uint32_t keyval;
  unsigned modifiers;  // exactly these
  Where where;
  First first;
  Shortcut action;
};

using enum First;
using enum Shortcut;
constexpr Where kAny = Where::kAnywhere;
constexpr Where kEntry = Where::kFindEntry;

// F11, Escape in full screen and Ctrl+Q are always the user's: a page that cancels every key
// cannot keep the user in full screen or in the app. Alt+Left and Alt+Right never come back from
// the engine (its default for an arrow, scrolling, counts as consuming it), so the window takes
// them first too. The reload keys are the page's unless the page cannot answer, so a page with
// its own Ctrl+R keeps it and a hung page still recovers.
constexpr std::array<Row, 32> kRows = {{
    {key::kF5, 0, kAny, kPageUnlessStuck, kReload},
    {key::kLowerR, kCtrl, kAny, kPageUnlessStuck, kReload},
    {key::kF5, kShift, kAny, kPageUnlessStuck, kReloadBypassingCache},
    {key::kLowerR, kCtrl | kShift, kAny, kPageUnlessStuck, kReloadBypassingCache},
    {key::kLowerF, kCtrl, kAny, kPage, kFind},
    {key::kF3, 0, kAny, kPage, kFindNext},
    {key::kF3, kShift, kAny, kPage, kFindPrevious},
    {key::kReturn, 0, kEntry, kPage, kFindNext},
    {key::kKeypadEnter, 0, kEntry, kPage, kFindNext},
    {key::kIsoEnter, 0, kEntry, kPage, kFindNext},
    {key::kReturn, kShift, kEntry, kPage, kFindPrevious},
    {key::kKeypadEnter, kShift, kEntry, kPage, kFindPrevious},
    {key::kIsoEnter, kShift, kEntry, kPage, kFindPrevious},
    {key::kEscape, 0, kAny, kWindowInFullScreen, kEscape},
    {key::kLowerP, kCtrl, kAny, kPage, kPrint},
    {key::kF11, 0, kAny, kWindow, kFullScreen},
    {key::kLeft, kAlt, kAny, kWindow, kBack},
    {key::kKeypadLeft, kAlt, kAny, kWindow, kBack},
    {key::kBack, 0, kAny, kPage, kBack},
    {key::kRight, kAlt, kAny, kWindow, kForward},
    {key::kKeypadRight, kAlt, kAny, kWindow, kForward},
    {key::kForward, 0, kAny, kPage, kForward},
    // Ctrl+plus is Ctrl+Shift+= on a US keyboard and Ctrl++ on a Spanish one.
    {key::kEqual, kCtrl, kAny, kPage, kZoomIn},
    {key::kPlus, kCtrl, kAny, kPage, kZoomIn},
    {key::kPlus, kCtrl | kShift, kAny, kPage, kZoomIn},
    {key::kKeypadAdd, kCtrl, kAny, kPage, kZoomIn},
    {key::kMinus, kCtrl, kAny, kPage, kZoomOut},
    {key::kKeypadSubtract, kCtrl, kAny, kPage, kZoomOut},
    {key::kZero, kCtrl, kAny, kPage, kZoomReset},
    {key::kKeypadZero, kCtrl, kAny, kPage, kZoomReset},
    {key::kLowerW, kCtrl, kAny, kPage, kCloseWindow},
    {key::kLowerQ, kCtrl, kAny, kWindow, kQuit},
}};

constexpr std::uint32_t lower(std::uint32_t keyval) {
  return keyval >= 'A' && keyval <= 'Z' ? keyval + ('a' - 'A') : keyval;
}

// Keysyms that are not characters: function, keypad, cursor and modifier keys, and the vendor
// keys (XF86Back). A layout does not change what they mean.
constexpr bool is_function_key(std::uint32_t keyval) {
  return (keyval >= 0xfd00 && keyval <= 0xffff) || (keyval & 0xff000000) == 0x10000000;
}

}  // namespace

ShortcutMatch shortcut_for(std::uint32_t keyval, unsigned modifiers, KeyPlace place) {
  if ((modifiers & kOther) != 0) return {};
  // Ctrl+F with Caps Lock on arrives as "F" without Shift.
  keyval = lower(keyval);
  for (const Row& row : kRows) {
    if (row.keyval != keyval || row.modifiers != modifiers) continue;
    if (row.where == Where::kFindEntry && place != KeyPlace::kFindEntry) continue;
    return {row.action, row.first};
  }
  return {};
}

bool taken_before_page(First first, const KeyState& state) {
  switch (first) {
    case First::kPage:
      return false;
    case First::kWindow:
      return true;
    case First::kWindowInFullScreen:
      return state.full_screen;
    case First::kPageUnlessStuck:
      return state.page_stuck;
  }
  return false;
}

std::uint32_t latin_keyval(std::uint32_t keyval, std::span<const KeyLevel> same_key) {
  if (keyval < 0x100 || is_function_key(keyval)) return lower(keyval);
  for (const KeyLevel& k : same_key) {
    if (k.level == 0 && k.keyval < 0x80) return lower(k.keyval);
  }
  return keyval;
}

std::string_view shortcut_name(Shortcut s) {
  switch (s) {
    case Shortcut::kNone:
      return "none";
    case Shortcut::kFind:
      return "find";
    case Shortcut::kFindNext:
      return "find next";
    case Shortcut::kFindPrevious:
      return "find previous";
    case Shortcut::kEscape:
      return "escape";
    case Shortcut::kPrint:
      return "print";
    case Shortcut::kFullScreen:
      return "full screen";
    case Shortcut::kBack:
      return "back";
    case Shortcut::kForward:
      return "forward";
    case Shortcut::kReload:
      return "reload";
    case Shortcut::kReloadBypassingCache:
      return "reload bypassing the cache";
    case Shortcut::kZoomIn:
      return "zoom in";
    case Shortcut::kZoomOut:
      return "zoom out";
    case Shortcut::kZoomReset:
      return "zoom reset";
    case Shortcut::kCloseWindow:
      return "close window";
    case Shortcut::kQuit:
      return "quit";
  }
  return "none";
}

}  // namespace lumeto::app
