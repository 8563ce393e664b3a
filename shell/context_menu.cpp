#include "shell/context_menu.hpp"

#include <algorithm>

namespace lumeto::shell {

std::vector<std::size_t> entries_to_remove(std::span<const MenuEntry> entries) {
  std::vector<std::size_t> out;
  std::size_t pending_separator = entries.size();  // a kept separator not yet followed by an item
  bool item_before = false;                        // a kept item precedes the current position
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.dropped) {
      out.push_back(i);
    } else if (e.separator) {
      if (!item_before || pending_separator != entries.size()) {
        out.push_back(i);  // at the start, or right after another separator
      } else {
        pending_separator = i;
      }
    } else {
      item_before = true;
      pending_separator = entries.size();
    }
  }
  if (pending_separator != entries.size()) out.push_back(pending_separator);  // at the end
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lumeto::shell
