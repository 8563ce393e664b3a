#include "shell/child_window.hpp"

#include <gtest/gtest.h>

#include "shell/user_input.hpp"

namespace lumeto::shell {
namespace {

TEST(ChildWindow, TitleNamesWhosePageItIsFirst) {
  struct Row {
    const char* address;
    const char* title;
  } rows[] = {
      {"https://accounts.google.com/o/signin?x=1", "accounts.google.com - App"},
      {"https://xn--bcher-kva.lumeto.es/", "xn--bcher-kva.lumeto.es - App"},
      {"https://lumeto.es:8443/pdf", "lumeto.es - App"},
      {"about:blank", "about:blank - App"},
      {"blob:https://lumeto.es/1234", "blob:https://lumeto.es/1234 - App"},
      {"", " - App"},
  };
  for (const Row& r : rows) EXPECT_EQ(child_window_title(r.address, "App"), r.title) << r.address;
}

TEST(ChildWindow, SizeAskedByWindowOpenIsKeptWithinBounds) {
  const WindowSize largest{1320, 860};
  struct Row {
    bool from_link;
    WindowSize asked, got;
  } rows[] = {
      {false, {500, 600}, {500, 600}},   // a sign-in pop-up's own size
      {false, {100, 100}, {360, 280}},   // too small to use
      {false, {5000, 90}, {1320, 280}},  // larger than the main window's default
      {false, {0, 0}, largest},          // nothing asked
      {false, {-5, 400}, largest},
      {true, {100, 100}, largest},  // a target="_blank" link: the engine's 100 x 100 is no ask
  };
  for (const Row& r : rows) {
    const WindowSize got = child_window_size(r.from_link, r.asked, largest);
    EXPECT_EQ(got.width, r.got.width) << r.asked.width << "x" << r.asked.height;
    EXPECT_EQ(got.height, r.got.height) << r.asked.width << "x" << r.asked.height;
  }
  // A main window smaller than the smallest child leaves the child no larger than it.
  const WindowSize tiny = child_window_size(false, {100, 100}, {300, 200});
  EXPECT_EQ(tiny.width, 300);
  EXPECT_EQ(tiny.height, 200);
}

TEST(ChildWindow, ClicksThatAskForANewWindow) {
  struct Row {
    unsigned button;
    bool ctrl, shift, asks;
  } rows[] = {
      {1, false, false, false}, {1, true, false, true},  {1, false, true, true},
      {1, true, true, true},    {2, false, false, true}, {2, true, false, true},
      {3, false, false, false}, {3, true, false, false}, {0, true, false, true},
      {0, false, false, false}, {8, false, true, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(asks_for_new_window(r.button, r.ctrl, r.shift), r.asks)
        << r.button << " ctrl=" << r.ctrl << " shift=" << r.shift;
  }
}

}  // namespace
}  // namespace lumeto::shell
