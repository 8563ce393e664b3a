/*
 * Maps a key press to one of the window's shortcuts through a fixed table of keysym, exact
 * modifier set, place and action, and names each action for logs. shortcut_for folds capital
 * letters, drops presses carrying any other modifier, and returns the first row whose key,
 * modifiers and place all fit. A row's place decides whether its key is taken before the page,
 * only in the find entry, or after the page.
 */
#include "src/shortcuts.hpp"

#include <array>

namespace lumeto::app {
namespace {

// X keysyms.
namespace key {
constexpr std::uint32_t kLowerF = 0x66;
constexpr std::uint32_t kLowerP = 0x70;
constexpr std::uint32_t kLowerR = 0x72;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kKeypadEnter = 0xff8d;
constexpr std::uint32_t kIsoEnter = 0xfe34;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kLeft = 0xff51;
constexpr std::uint32_t kRight = 0xff53;
constexpr std::uint32_t kKeypadLeft = 0xff96;
constexpr std::uint32_t kKeypadRight = 0xff98;
constexpr std::uint32_t kF3 = 0xffc0;
constexpr std::uint32_t kF5 = 0xffc2;
constexpr std::uint32_t kF11 = 0xffc8;
constexpr std::uint32_t kBack = 0x1008ff26;     // XF86Back: the keyboard's own Back key
constexpr std::uint32_t kForward = 0x1008ff27;  // XF86Forward
}  // namespace key

// kAnywhere: in the window or the find entry, after the page. kBeforePage: the reload keys, which
// a page may not keep from the user, and Alt+arrows, which the engine always reports as consumed
// (its default scrolls): both are taken before the page.
enum class Where { kAnywhere, kFindEntry, kBeforePage };

// One table entry. A press matches only when its modifiers equal these bits exactly, so
// Ctrl+Shift+F matches no Ctrl+F row.
struct Row {
  std::uint32_t keyval;
  unsigned modifiers;  // exactly these
  Where where;
  Shortcut action;
};

// Each pair of keysym and modifiers appears in only one row, so the order of the rows does not
// change any result.
constexpr std::array<Row, 22> kRows = {{
    {key::kF5, 0, Where::kBeforePage, Shortcut::kReload},
    {key::kLowerR, kCtrl, Where::kBeforePage, Shortcut::kReload},
    {key::kF5, kShift, Where::kBeforePage, Shortcut::kReloadBypassingCache},
    {key::kLowerR, kCtrl | kShift, Where::kBeforePage, Shortcut::kReloadBypassingCache},
    {key::kLowerF, kCtrl, Where::kAnywhere, Shortcut::kFind},
    {key::kF3, 0, Where::kAnywhere, Shortcut::kFindNext},
    {key::kF3, kShift, Where::kAnywhere, Shortcut::kFindPrevious},
    {key::kReturn, 0, Where::kFindEntry, Shortcut::kFindNext},
    {key::kKeypadEnter, 0, Where::kFindEntry, Shortcut::kFindNext},
    {key::kIsoEnter, 0, Where::kFindEntry, Shortcut::kFindNext},
    {key::kReturn, kShift, Where::kFindEntry, Shortcut::kFindPrevious},
    {key::kKeypadEnter, kShift, Where::kFindEntry, Shortcut::kFindPrevious},
    {key::kIsoEnter, kShift, Where::kFindEntry, Shortcut::kFindPrevious},
    {key::kEscape, 0, Where::kAnywhere, Shortcut::kEscape},
    {key::kLowerP, kCtrl, Where::kAnywhere, Shortcut::kPrint},
    {key::kF11, 0, Where::kAnywhere, Shortcut::kFullScreen},
    {key::kLeft, kAlt, Where::kBeforePage, Shortcut::kBack},
    {key::kKeypadLeft, kAlt, Where::kBeforePage, Shortcut::kBack},
    {key::kBack, 0, Where::kAnywhere, Shortcut::kBack},
    {key::kRight, kAlt, Where::kBeforePage, Shortcut::kForward},
    {key::kKeypadRight, kAlt, Where::kBeforePage, Shortcut::kForward},
    {key::kForward, 0, Where::kAnywhere, Shortcut::kForward},
}};

}  // namespace

Shortcut shortcut_for(std::uint32_t keyval, unsigned modifiers, KeyPlace place) {
  if ((modifiers & kOther) != 0) return Shortcut::kNone;
  // Ctrl+F with Caps Lock on arrives as "F" without Shift.
  if (keyval >= 'A' && keyval <= 'Z') keyval += 'a' - 'A';
  for (const Row& row : kRows) {
    if (row.keyval != keyval || row.modifiers != modifiers) continue;
    // kBeforePage rows fit only the before-page place, and kFindEntry rows fit only the find
    // entry. kAnywhere rows fit the window and the find entry but not the before-page place, so
    // Ctrl+F pressed on the page is looked at only once the engine hands it back.
    const bool here = row.where == Where::kBeforePage  ? place == KeyPlace::kBeforePage
                      : row.where == Where::kFindEntry ? place == KeyPlace::kFindEntry
                                                       : place != KeyPlace::kBeforePage;
    // For example, Return without modifiers pressed in the window reaches its kFindEntry row,
    // finds that place unfit and ends as kNone.
    if (here) return row.action;
  }
  return Shortcut::kNone;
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
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "none";
}

}  // namespace lumeto::app
