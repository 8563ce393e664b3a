/*
 * Parses accelerator text such as "Ctrl+Shift+F5" into a modifier set and one key name. The text
 * is split on '+', every part but the last must be a modifier (case-insensitive), and the last
 * part is tried as a named key, then F1 to F24, then a single letter, digit or punctuation mark.
 * Any failure returns an error that quotes the whole accelerator and the reason.
 */
#include "bridge/plugins/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/ascii.hpp"

namespace lumeto::bridge {

Result<Accelerator> parse_accelerator(std::string_view accelerator) {
  auto bad = [&](std::string_view why) {
    return error("invalid accelerator `" + std::string(accelerator) + "`: " + std::string(why));
  };
  std::vector<std::string> parts;
  std::size_t start = 0;
  // For example, "Ctrl++" splits into "Ctrl" and "+": at start 5 the found '+' is both the last
  // character and the part's start, so it is kept as the key. "Ctrl+" instead leaves an empty last
  // part and fails with "no key".
  while (true) {
    auto plus = accelerator.find('+', start);
    // A "+" that is the last character names the plus key itself.
    if (plus == accelerator.size() - 1 && plus == start) plus = std::string_view::npos;
    parts.emplace_back(
        accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Accelerator out;
  // Repeated modifiers are harmless, because OR-ing the same bit twice leaves the set unchanged.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = ascii_lower(parts[i]);
    Modifier modifier;
    if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" ||
        m == "cmdorcontrol" || m == "commandorctrl") {
      modifier = Modifier::kCtrl;
    } else if (m == "shift") {
      modifier = Modifier::kShift;
    } else if (m == "alt" || m == "option") {
      modifier = Modifier::kAlt;
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      modifier = Modifier::kSuper;
    } else {
      return bad("unknown modifier `" + parts[i] + "`");
    }
    out.modifiers |= static_cast<ModifierSet>(modifier);
  }
  const std::string& key = parts.back();
  if (key.empty()) return bad("no key");
  const std::string k = ascii_lower(key);
  struct Named {
    std::string_view name, key;
  };
  static constexpr std::array<Named, 22> kNamed{{
      {"space", "Space"},         {"tab", "Tab"},        {"enter", "Enter"},
      {"return", "Enter"},        {"escape", "Escape"},  {"esc", "Escape"},
      {"backspace", "Backspace"}, {"delete", "Delete"},  {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},        {"pageup", "PageUp"},
      {"pagedown", "PageDown"},   {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},    {"plus", "+"},
      {"arrowup", "Up"},          {"arrowdown", "Down"}, {"arrowleft", "Left"},
      {"arrowright", "Right"},
  }};
  for (const auto& n : kNamed) {
    if (n.name == k) {
      out.key = n.key;
      return out;
    }
  }
  // For example, "f12" gives "F12". "F0", "F25" and "F123" fall through to the later checks and
  // end as unknown keys.
  if (k.size() >= 2 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most two digits are read, so any length of digits stays in range.
    const std::string_view digits = std::string_view(k).substr(1);
    if (digits.size() <= 2) {
      int n = 0;
      for (char c : digits) n = n * 10 + (c - '0');
      if (n >= 1 && n <= 24) {
        out.key = "F" + std::to_string(n);
        return out;
      }
    }
  }
  constexpr std::string_view kPunctuation = "-=,./;'[]\\+";
  // Single characters are stored lowercased, so "A" and "a" both give "a". Multi-character keys
  // that were not named above are rejected.
  if ((key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) ||
      (key.size() == 1 && kPunctuation.find(key[0]) != std::string_view::npos)) {
    out.key = k;
    return out;
  }
  return bad("unknown key `" + key + "`");
}

}  // namespace lumeto::bridge
