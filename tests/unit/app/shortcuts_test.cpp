#include "app/shortcuts.hpp"

#include <gtest/gtest.h>

#include "app/find_matches.hpp"

namespace lumeto::app {
namespace {

// X keysyms.
constexpr std::uint32_t kF = 0x66, kUpperF = 0x46, kP = 0x70, kG = 0x67, kF3 = 0xffc0, kF5 = 0xffc2,
                        kF11 = 0xffc8, kEscapeKey = 0xff1b, kReturn = 0xff0d, kKeypadEnter = 0xff8d,
                        kLeft = 0xff51, kRight = 0xff53, kKeypadLeft = 0xff96,
                        kBackKey = 0x1008ff26, kForwardKey = 0x1008ff27, kR = 0x72, kUpperR = 0x52,
                        kF6 = 0xffc3, kPlus = 0x2b;

struct KeyCase {
  std::uint32_t keyval;
  unsigned modifiers;
  KeyPlace place;
  Shortcut expected;
  First first;
};

TEST(Shortcuts, WhichKeyMeansWhatAndWhoSeesItFirst) {
  using enum Shortcut;
  using enum First;
  constexpr auto W = KeyPlace::kWindow;
  constexpr auto E = KeyPlace::kFindEntry;
  constexpr std::uint32_t kEqual = 0x3d, kMinus = 0x2d, kZero = 0x30, kKeypadAdd = 0xffab,
                          kKeypadSubtract = 0xffad, kKeypadZero = 0xffb0, kW = 0x77, kQ = 0x71,
                          kUpperQ = 0x51;
  const KeyCase cases[] = {
      {kF, kCtrl, W, kFind, kPage},
      {kUpperF, kCtrl, W, kFind, kPage},  // Caps Lock on
      {kF, kCtrl, E, kFind, kPage},
      {kF, 0, W, kNone, kPage},
      {kUpperF, kCtrl | kShift, W, kNone, kPage},
      {kF, kCtrl | kAlt, W, kNone, kPage},
      {kF, kCtrl | kOther, W, kNone, kPage},
      {kF3, 0, W, kFindNext, kPage},
      {kF3, kShift, W, kFindPrevious, kPage},
      {kF3, kShift, E, kFindPrevious, kPage},
      {kF3, kCtrl, W, kNone, kPage},
      {kReturn, 0, E, kFindNext, kPage},
      {kKeypadEnter, 0, E, kFindNext, kPage},
      {kReturn, kShift, E, kFindPrevious, kPage},
      {kReturn, 0, W, kNone, kPage},  // Enter on the page is the page's
      {kReturn, kShift, W, kNone, kPage},
      {kReturn, kCtrl, E, kNone, kPage},
      // Escape leaves full screen whatever the page does; otherwise the page has it first.
      {kEscapeKey, 0, W, kEscape, kWindowInFullScreen},
      {kEscapeKey, 0, E, kEscape, kWindowInFullScreen},
      {kEscapeKey, kShift, W, kNone, kPage},
      {kP, kCtrl, W, kPrint, kPage},
      {kP, kCtrl | kShift, W, kNone, kPage},
      {kP, 0, W, kNone, kPage},
      {kF11, 0, W, kFullScreen, kWindow},  // a page cannot keep the user in full screen
      {kF11, kShift, W, kNone, kPage},
      // Alt+arrows never come back from the engine: the window takes them first.
      {kLeft, kAlt, W, kBack, kWindow},
      {kKeypadLeft, kAlt, W, kBack, kWindow},
      {kRight, kAlt, E, kForward, kWindow},
      {kLeft, kAlt | kShift, W, kNone, kPage},
      {kLeft, 0, W, kNone, kPage},
      {kLeft, kCtrl, W, kNone, kPage},
      // The reload keys: the page's (an accounting client's own Ctrl+R), unless it cannot answer.
      {kF5, 0, W, kReload, kPageUnlessStuck},
      {kR, kCtrl, W, kReload, kPageUnlessStuck},
      {kUpperR, kCtrl, W, kReload, kPageUnlessStuck},  // Caps Lock on
      {kF5, kShift, W, kReloadBypassingCache, kPageUnlessStuck},
      {kUpperR, kCtrl | kShift, W, kReloadBypassingCache, kPageUnlessStuck},
      {kR, 0, W, kNone, kPage},  // typing "r"
      {kUpperR, kShift, W, kNone, kPage},
      {kR, kCtrl | kAlt, W, kNone, kPage},
      {kF5, kCtrl, W, kNone, kPage},
      {kF6, 0, W, kNone, kPage},
      {kBackKey, 0, W, kBack, kPage},
      {kForwardKey, 0, W, kForward, kPage},
      {kBackKey, kOther, W, kNone, kPage},
      {kG, kCtrl, W, kNone, kPage},
      // Zoom: Ctrl+plus as a US keyboard (Shift+=) and a Spanish one (+) type it, and the keypad.
      {kEqual, kCtrl, W, kZoomIn, kPage},
      {kPlus, kCtrl | kShift, W, kZoomIn, kPage},
      {kPlus, kCtrl, W, kZoomIn, kPage},
      {kKeypadAdd, kCtrl, W, kZoomIn, kPage},
      {kMinus, kCtrl, W, kZoomOut, kPage},
      {kKeypadSubtract, kCtrl, W, kZoomOut, kPage},
      {kZero, kCtrl, W, kZoomReset, kPage},
      {kKeypadZero, kCtrl, W, kZoomReset, kPage},
      {kPlus, 0, W, kNone, kPage},
      {kEqual, kCtrl | kAlt, W, kNone, kPage},
      {kZero, 0, W, kNone, kPage},
      // Closing: Ctrl+W is the page's first (web editors use it), Ctrl+Q always the user's.
      {kW, kCtrl, W, kCloseWindow, kPage},
      {kQ, kCtrl, W, kQuit, kWindow},
      {kUpperQ, kCtrl, W, kQuit, kWindow},  // Caps Lock on
      {kQ, kCtrl | kShift, W, kNone, kPage},
      {kW, 0, W, kNone, kPage},
      {kQ, kCtrl | kOther, W, kNone, kPage},
  };
  for (const auto& c : cases) {
    const ShortcutMatch got = shortcut_for(c.keyval, c.modifiers, c.place);
    const ShortcutMatch want =
        c.expected == kNone ? ShortcutMatch{} : ShortcutMatch{c.expected, c.first};
    EXPECT_TRUE(got == want) << std::hex << "keyval 0x" << c.keyval << " modifiers " << c.modifiers
                             << " in " << (c.place == E ? "the find entry" : "the window")
                             << ": got " << shortcut_name(got.action) << "/"
                             << static_cast<int>(got.first);
  }
}

TEST(Shortcuts, TakenBeforeThePageOnlyWhereTheTableSays) {
  using enum First;
  struct Case {
    First first;
    KeyState state;
    bool taken;
  } const cases[] = {
      {kPage, {false, false}, false},
      {kPage, {true, true}, false},
      {kWindow, {false, false}, true},
      {kWindowInFullScreen, {false, false}, false},
      {kWindowInFullScreen, {true, false}, true},
      {kWindowInFullScreen, {false, true}, false},
      {kPageUnlessStuck, {false, false}, false},
      {kPageUnlessStuck, {true, false}, false},
      {kPageUnlessStuck, {false, true}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taken_before_page(c.first, c.state), c.taken)
        << static_cast<int>(c.first) << " full screen " << c.state.full_screen << " stuck "
        << c.state.page_stuck;
  }
}

TEST(Shortcuts, LatinKeyOfTheSameHardwareKey) {
  // The F key of a "ru,us" keyboard: Cyrillic_a / Cyrillic_A in group 0, f / F in group 1.
  constexpr std::uint32_t kCyrillicA = 0x6c1, kCyrillicUpperA = 0x6e1, kCyrillicKa = 0x6cb;
  const KeyLevel ru_us_f[] = {
      {kCyrillicA, 0, 0}, {kCyrillicUpperA, 0, 1}, {kF, 1, 0}, {kUpperF, 1, 1}};
  const KeyLevel us_ru_f[] = {
      {kF, 0, 0}, {kUpperF, 0, 1}, {kCyrillicA, 1, 0}, {kCyrillicUpperA, 1, 1}};
  const KeyLevel ru_only[] = {{kCyrillicA, 0, 0}, {kCyrillicUpperA, 0, 1}};
  // Greek layout with the Latin letter only at a higher level: not a shortcut key.
  const KeyLevel odd[] = {{0x7e6, 0, 0}, {kF, 0, 2}};
  // The R key: Cyrillic_ka, r.
  const KeyLevel ru_us_r[] = {{kCyrillicKa, 0, 0}, {kR, 1, 0}, {kUpperR, 1, 1}};
  struct Case {
    std::uint32_t keyval;
    std::span<const KeyLevel> key;
    std::uint32_t expected;
  } const cases[] = {
      {kCyrillicA, ru_us_f, kF},
      {kCyrillicUpperA, ru_us_f, kF},  // with Shift or Caps Lock
      {kCyrillicA, us_ru_f, kF},       // "us,ru" with the Russian group active
      {kF, us_ru_f, kF},
      {kUpperF, ru_us_f, kF},
      {kCyrillicKa, ru_us_r, kR},
      {kCyrillicA, ru_only, kCyrillicA},  // no Latin group: the key stays what it is
      {0x7e6, odd, 0x7e6},
      {kCyrillicA, {}, kCyrillicA},
      // Keys that are no characters keep their meaning on every layout.
      {kF5, ru_us_f, kF5},
      {kEscapeKey, ru_us_f, kEscapeKey},
      {kBackKey, ru_us_f, kBackKey},
      {0xf1, ru_us_f, 0xf1},  // ñ on a Spanish keyboard is its own key
      {kPlus, {}, kPlus},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latin_keyval(c.keyval, c.key), c.expected) << std::hex << "keyval 0x" << c.keyval;
  }
  // What the window matches: Ctrl+F on the Russian group finds.
  EXPECT_EQ(shortcut_for(latin_keyval(kCyrillicA, ru_us_f), kCtrl, KeyPlace::kWindow).action,
            Shortcut::kFind);
}

TEST(FindMatches, CountsAndFollowsTheCurrentMatch) {
  using Step = FindMatches::Step;
  FindMatches m;
  EXPECT_EQ(m.label(), "");
  m.start();
  m.found(Step::kNew);
  EXPECT_EQ(m.label(), "");  // the count is still on its way
  m.counted(3);
  EXPECT_EQ(m.label(), "1 de 3");
  const char* steps[][2] = {
      {"next", "2 de 3"},     {"next", "3 de 3"},     {"next", "1 de 3"},  // wraps around
      {"previous", "3 de 3"}, {"previous", "2 de 3"},
  };
  for (const auto& [step, want] : steps) {
    m.found(std::string_view(step) == "next" ? Step::kNext : Step::kPrevious);
    EXPECT_EQ(m.label(), want) << step;
  }
  // The count may also come first: a new search is at its first match.
  m.start();
  m.counted(2);
  EXPECT_EQ(m.label(), "1 de 2");
  m.found(Step::kNew);
  EXPECT_EQ(m.label(), "1 de 2");
  m.found(Step::kPrevious);
  EXPECT_EQ(m.label(), "2 de 2");
  // Fewer matches than the current number (the page changed): back to the first.
  m.counted(1);
  EXPECT_EQ(m.label(), "1 de 1");
  m.not_found();
  EXPECT_EQ(m.label(), "Sin coincidencias");
  EXPECT_TRUE(m.known());
  m.start();
  m.counted(0);
  EXPECT_EQ(m.label(), "Sin coincidencias");
  m.start();
  m.found(Step::kNew);
  m.counted(kMaxFindMatches + 1);
  EXPECT_EQ(m.label(), "1 de m\u00e1s de 1000");
  m.found(Step::kPrevious);
  EXPECT_EQ(m.label(), "1000 de m\u00e1s de 1000");
  m.clear();
  EXPECT_EQ(m.label(), "");
}

}  // namespace
}  // namespace lumeto::app
