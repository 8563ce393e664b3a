// Which entries of the engine's context menu go: the plain rule behind context_menu_gtk.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace lumeto::shell {

// One entry of a context menu as the engine built it.
struct MenuEntry {
  bool separator = false;
  bool dropped = false;  // an action this app can never carry out
};

// Indices (ascending) of the entries to take out: the dropped ones, and the separators that
// taking them out leaves at either end or next to another separator. Everything else stays as
// the engine made it.
std::vector<std::size_t> entries_to_remove(std::span<const MenuEntry> entries);

}  // namespace lumeto::shell
