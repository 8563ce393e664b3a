/*
 * Checks entries_to_remove against small menus built from three kinds of entry, comparing the
 * returned indices with the expected ones.
 */
#include "shell/context_menu.hpp"

#include <gtest/gtest.h>

namespace lumeto::shell {
namespace {

TEST(ContextMenu, DropsEntriesAndTheSeparatorsTheyStrand) {
  // D entries are always removed, and S goes too when that strands it: in {I, S, D}, dropping D at
  // 2 leaves S last, so 1 goes as well.
  constexpr MenuEntry I{false, false}, D{false, true}, S{true, false};
  struct Case {
    std::vector<MenuEntry> in;
    std::vector<std::size_t> removed;
  } cases[] = {
      {{}, {}},
      {{I, I, S, I}, {}},
      {{I, D, I, I}, {1}},
      {{D, S, I}, {0, 1}},
      {{I, S, D, S, I}, {2, 3}},
      {{I, S, D}, {1, 2}},
      {{D, D}, {0, 1}},
      {{I, S, D, I, S, D, S, I}, {2, 5, 6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entries_to_remove(c.in), c.removed) << c.in.size();
  }
}

}  // namespace
}  // namespace lumeto::shell
