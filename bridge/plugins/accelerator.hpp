// Menu accelerators as pages write them ("CmdOrCtrl+Shift+K"), read into modifiers and a key of
// our own naming; the shell maps them to the toolkit's (shell/accelerator_gtk.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace lumeto::bridge {

// One bit per modifier key. "CmdOrCtrl" is Ctrl here: there is no Command key on Linux.
enum class Modifier : std::uint8_t {
  kCtrl = 1 << 0,
  kShift = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
};
using ModifierSet = std::uint8_t;
constexpr ModifierSet operator|(Modifier a, Modifier b) {
  return static_cast<ModifierSet>(static_cast<ModifierSet>(a) | static_cast<ModifierSet>(b));
}
constexpr bool has(ModifierSet set, Modifier m) {
  return (set & static_cast<ModifierSet>(m)) != 0;
}

struct Accelerator {
  ModifierSet modifiers = 0;
  // A lower-case letter or a digit ("k", "7"), a punctuation character ("-", "+", "["), a
  // function key ("F1" to "F24") or a named key: Space, Tab, Enter, Escape, Backspace, Delete,
  // Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right.
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// The accelerator, or "invalid accelerator `<text>`: <why>".
Result<Accelerator> parse_accelerator(std::string_view accelerator);

}  // namespace lumeto::bridge
