/*
 * Converts a bridge accelerator into the key value and modifier mask GTK takes: each set modifier
 * ORs in its mask, a one-character key goes through gdk_unicode_to_keyval, and a longer name
 * through gdk_keyval_from_name after renaming the few our names spell differently.
 */
#include "shell/accelerator_gtk.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace lumeto::shell {

GdkAccelerator gdk_accelerator(const bridge::Accelerator& accelerator) {
  using bridge::Modifier;
  static constexpr std::array<std::pair<Modifier, GdkModifierType>, 4> kModifiers{{
      {Modifier::kCtrl, GDK_CONTROL_MASK},
      {Modifier::kShift, GDK_SHIFT_MASK},
      {Modifier::kAlt, GDK_MOD1_MASK},
      {Modifier::kSuper, GDK_SUPER_MASK},
  }};
  // Our key names whose key symbol is spelled otherwise; the others (letters, digits, function
  // keys, Tab, Escape, ...) are the symbol's own name.
  static constexpr std::array<std::pair<std::string_view, const char*>, 5> kSymbols{{
      {"Space", "space"},
      {"Enter", "Return"},
      {"Backspace", "BackSpace"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
  }};
  GdkAccelerator out;
  for (const auto& [modifier, mask] : kModifiers) {
    if (bridge::has(accelerator.modifiers, modifier)) {
      out.modifiers = static_cast<GdkModifierType>(out.modifiers | mask);
    }
  }
  const std::string& key = accelerator.key;
  if (key.size() == 1) {
    // Cast to unsigned char so a byte above 127 becomes a code point from 128 to 255 rather than a
    // negative value.
    out.key = gdk_unicode_to_keyval(static_cast<unsigned char>(key[0]));
  } else {
    const char* symbol = key.c_str();
    for (const auto& [name, spelled] : kSymbols) {
      if (name == key) symbol = spelled;
    }
    out.key = gdk_keyval_from_name(symbol);
  }
  // An unknown name gives GDK_KEY_VoidSymbol, stored as 0.
  if (out.key == GDK_KEY_VoidSymbol) out.key = 0;
  return out;
}

}  // namespace lumeto::shell
