#include "src/shortcuts.hpp"

#include <gtest/gtest.h>

#include "src/find_matches.hpp"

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
};

TEST(Shortcuts, WhichKeyMeansWhat) {
  using enum Shortcut;
  constexpr auto W = KeyPlace::kWindow;
  constexpr auto E = KeyPlace::kFindEntry;
  constexpr auto B = KeyPlace::kBeforePage;
  const KeyCase cases[] = {
      {kF, kCtrl, W, kFind},
      {kUpperF, kCtrl, W, kFind},  // Caps Lock on
      {kF, kCtrl, E, kFind},
      {kF, 0, W, kNone},
      {kUpperF, kCtrl | kShift, W, kNone},
      {kF, kCtrl | kAlt, W, kNone},
      {kF, kCtrl | kOther, W, kNone},
      {kF3, 0, W, kFindNext},
      {kF3, kShift, W, kFindPrevious},
      {kF3, kShift, E, kFindPrevious},
      {kF3, kCtrl, W, kNone},
      {kReturn, 0, E, kFindNext},
      {kKeypadEnter, 0, E, kFindNext},
      {kReturn, kShift, E, kFindPrevious},
      {kReturn, 0, W, kNone},  // Enter on the page is the page's
      {kReturn, kShift, W, kNone},
      {kReturn, kCtrl, E, kNone},
      {kEscapeKey, 0, W, kEscape},
      {kEscapeKey, 0, E, kEscape},
      {kEscapeKey, kShift, W, kNone},
      {kP, kCtrl, W, kPrint},
      {kP, kCtrl | kShift, W, kNone},
      {kP, 0, W, kNone},
      {kF11, 0, W, kFullScreen},
      {kF11, kShift, W, kNone},
      // Alt+arrows never come back from the engine: they are looked at before the page.
      {kLeft, kAlt, B, kBack},
      {kKeypadLeft, kAlt, B, kBack},
      {kRight, kAlt, B, kForward},
      {kLeft, kAlt, W, kNone},
      {kRight, kAlt, E, kNone},
      // The reload keys are taken before the page, which cannot keep them from the user.
      {kF5, 0, B, kReload},
      {kR, kCtrl, B, kReload},
      {kUpperR, kCtrl, B, kReload},  // Caps Lock on
      {kF5, kShift, B, kReloadBypassingCache},
      {kUpperR, kCtrl | kShift, B, kReloadBypassingCache},
      {kF5, 0, W, kNone},
      {kR, 0, B, kNone},  // typing "r"
      {kUpperR, kShift, B, kNone},
      {kR, kCtrl | kAlt, B, kNone},
      {kF5, kCtrl, B, kNone},
      {kF6, 0, B, kNone},
      {kPlus, kCtrl, B, kNone},  // zoom keys stay off
      {kF, kCtrl, B, kNone},     // everything else waits for the page
      {kBackKey, 0, B, kNone},
      {kLeft, 0, W, kNone},
      {kLeft, kCtrl, W, kNone},
      {kLeft, kAlt | kShift, B, kNone},
      {kBackKey, 0, W, kBack},
      {kForwardKey, 0, W, kForward},
      {kBackKey, kOther, W, kNone},
      {kG, kCtrl, W, kNone},
      {kF5, 0, W, kNone},  // reloading has its own keys
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortcut_for(c.keyval, c.modifiers, c.place), c.expected)
        << std::hex << "keyval 0x" << c.keyval << " modifiers " << c.modifiers << " in "
        << (c.place == E   ? "the find entry"
            : c.place == B ? "before the page"
                           : "the window");
  }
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
