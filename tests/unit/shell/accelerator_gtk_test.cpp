/*
 * Tests that each accelerator string a page may send gets through bridge::parse_accelerator and
 * gdk_accelerator to the GDK key value and modifier mask it names. CmdOrCtrl maps to Control; Alt
 * and Option to Mod1; Super and Meta to Super. Letters become lowercase key values even with
 * Shift. Modifier names ignore case. "+" after a separator, or "Plus", is the plus key. "Up",
 * "Down", "Left" and "Right" are aliases of the Arrow names.
 */
#include "shell/accelerator_gtk.hpp"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace lumeto::shell {
namespace {

// Every form pages may write reaches the toolkit as the key and modifiers it names. Only key
// tables are read, so no display is needed.
TEST(AcceleratorGtk, KeysAndModifiers) {
  // GdkModifierType is an enum, so "no modifiers" needs a cast from zero.
  constexpr auto kNone = static_cast<GdkModifierType>(0);
  struct Case {
    const char* text;
    guint key;
    GdkModifierType modifiers;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+K", GDK_KEY_k,
       static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {"Ctrl+F12", GDK_KEY_F12, GDK_CONTROL_MASK},
      {"Alt+Enter", GDK_KEY_Return, GDK_MOD1_MASK},
      {"Option+Return", GDK_KEY_Return, GDK_MOD1_MASK},
      {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
      {"Meta+Tab", GDK_KEY_Tab, GDK_SUPER_MASK},
      {"CmdOrCtrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"shift+-", GDK_KEY_minus, GDK_SHIFT_MASK},
      {"7", GDK_KEY_7, kNone},
      {"F1", GDK_KEY_F1, kNone},
      {"F24", GDK_KEY_F24, kNone},
      {"Esc", GDK_KEY_Escape, kNone},
      {"Backspace", GDK_KEY_BackSpace, kNone},
      {"Delete", GDK_KEY_Delete, kNone},
      {"Insert", GDK_KEY_Insert, kNone},
      {"Home", GDK_KEY_Home, kNone},
      {"End", GDK_KEY_End, kNone},
      {"PageUp", GDK_KEY_Page_Up, kNone},
      {"PageDown", GDK_KEY_Page_Down, kNone},
      {"ArrowUp", GDK_KEY_Up, kNone},
      {"ArrowDown", GDK_KEY_Down, kNone},
      {"ArrowLeft", GDK_KEY_Left, kNone},
      {"Ctrl+ArrowRight", GDK_KEY_Right, GDK_CONTROL_MASK},
      {"Down", GDK_KEY_Down, kNone},
      {"Left", GDK_KEY_Left, kNone},
      {"Right", GDK_KEY_Right, kNone},
      {"=", GDK_KEY_equal, kNone},
      {",", GDK_KEY_comma, kNone},
      {".", GDK_KEY_period, kNone},
      {"/", GDK_KEY_slash, kNone},
      {";", GDK_KEY_semicolon, kNone},
      {"'", GDK_KEY_apostrophe, kNone},
      {"[", GDK_KEY_bracketleft, kNone},
      {"]", GDK_KEY_bracketright, kNone},
      {"\\", GDK_KEY_backslash, kNone},
  };
  for (const auto& c : cases) {
    auto parsed = bridge::parse_accelerator(c.text);
    // An accelerator that fails to parse stops the test, since there is nothing to convert.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    // Takes the parsed form, not the text, so parsing and conversion are checked together.
    const GdkAccelerator got = gdk_accelerator(*parsed);
    EXPECT_EQ(got.key, c.key) << c.text;
    EXPECT_EQ(got.modifiers, c.modifiers) << c.text;
  }
}

}  // namespace
}  // namespace lumeto::shell
