#include "bridge/plugins/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/ascii.hpp"

namespace lumeto::bridge {

Result<std::string> toolkit_accelerator(std::string_view accelerator) {
  auto bad = [&](std::string_view why) {
    return error("invalid accelerator `" + std::string(accelerator) + "`: " + std::string(why));
  };
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto plus = accelerator.find('+', start);
    // A "+" that is the last character names the plus key itself.
    if (plus == accelerator.size() - 1 && plus == start) plus = std::string_view::npos;
    parts.emplace_back(
        accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string mods;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = ascii_lower(parts[i]);
    std::string_view gtk;
    if (m == "ctrl" || m == "control") {
      gtk = "<Control>";
    } else if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmdorcontrol" ||
               m == "commandorctrl") {
      gtk = "<Primary>";
    } else if (m == "shift") {
      gtk = "<Shift>";
    } else if (m == "alt" || m == "option") {
      gtk = "<Alt>";
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      gtk = "<Super>";
    } else {
      return bad("unknown modifier `" + parts[i] + "`");
    }
    if (mods.find(gtk) == std::string::npos) mods += gtk;
  }
  const std::string& key = parts.back();
  if (key.empty()) return bad("no key");
  const std::string k = ascii_lower(key);
  struct Named {
    std::string_view name, gtk;
  };
  static constexpr std::array<Named, 20> kNamed{{
      {"space", "space"},         {"tab", "Tab"},        {"enter", "Return"},
      {"return", "Return"},       {"escape", "Escape"},  {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},  {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},        {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},    {"plus", "plus"},
      {"arrowup", "Up"},          {"arrowdown", "Down"},
  }};
  for (const auto& n : kNamed) {
    if (n.name == k) return mods + std::string(n.gtk);
  }
  if (k.size() >= 2 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most two digits are read, so any length of digits stays in range.
    const std::string_view digits = std::string_view(k).substr(1);
    if (digits.size() <= 2) {
      int n = 0;
      for (char c : digits) n = n * 10 + (c - '0');
      if (n >= 1 && n <= 24) return mods + "F" + std::to_string(n);
    }
  }
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return mods + k;
  static constexpr std::array<Named, 11> kPunct{{
      {"-", "minus"},
      {"=", "equal"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"+", "plus"},
  }};
  for (const auto& n : kPunct) {
    if (n.name == key) return mods + std::string(n.gtk);
  }
  return bad("unknown key `" + key + "`");
}

}  // namespace lumeto::bridge
