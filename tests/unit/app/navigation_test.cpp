#include "app/navigation.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace lumeto::app {
namespace {

// Collects what the queue hands off; waits until `count` targets arrived.
struct Collector {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> handed;
  desktop::HandOffQueue::Handler handler() {
    return [this](const std::string& t) {
      std::lock_guard lock(m);
      handed.push_back(t);
      cv.notify_all();
    };
  }
};

TEST(MayHandOff, SchemeGestureAndEarlierHandOffs) {
  struct Case {
    const char* scheme;
    bool gesture, used, out;
  } cases[] = {
      {"https", false, false, true},  {"http", false, false, true},
      {"mailto", false, false, true}, {"tel", false, false, true},
      {"https", false, true, false},  {"mailto", false, true, false},
      {"smb", false, false, false},   {"ftp", false, false, false},
      {"c", false, false, false},     {"file", false, false, false},
      {"smb", true, false, true},     {"ms-settings", true, true, true},
      {"https", true, true, true},    {"file", true, false, false},
      {"c", true, false, false},      {"z", true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_hand_off(c.scheme, c.gesture, c.used), c.out)
        << c.scheme << " gesture=" << c.gesture << " used=" << c.used;
  }
}

using Clock = shell::UserInput::Clock;
using std::chrono::milliseconds;

// Runs rows through one policy; `input` is the time of a real press before the row (or none).
struct Row {
  const char* address;
  bool engine_gesture;
  std::uint64_t document;
  int at_ms;          // when the decision comes
  int pressed_at_ms;  // a real press at this time first, or -1
  bool stays;         // for a new window: it opens as a child window
  bool main_frame = false;
  enum Kind { kNavigation, kNewWindow } kind = kNavigation;
  bool room_for_a_child = true;
};

std::vector<std::string> run_rows(const std::vector<Row>& rows, std::size_t expected) {
  Collector got;
  {
    desktop::HandOffQueue::Limits limits;
    limits.max_pending = 64;
    desktop::HandOffQueue queue(got.handler(), limits);
    NavigationPolicy policy(queue);
    shell::UserInput input;
    const Clock::time_point t0 = Clock::now();
    for (const Row& r : rows) {
      if (r.pressed_at_ms >= 0) input.pressed(t0 + milliseconds(r.pressed_at_ms));
      auto u = url::parse(r.address);
      EXPECT_TRUE(u.ok()) << r.address;
      if (!u) continue;
      const NavigationRequest request{
          *u,    r.engine_gesture,           bridge::DocumentNumber{r.document},
          input, t0 + milliseconds(r.at_ms), r.main_frame};
      const bool answer = r.kind == Row::kNewWindow
                              ? policy.decide_new_window(request, r.room_for_a_child)
                              : policy.decide(request);
      EXPECT_EQ(answer, r.stays) << r.address;
    }
    std::unique_lock lock(got.m);
    got.cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.handed.size() >= expected; });
  }
  return got.handed;
}

TEST(NavigationPolicy, HandsOffAsSerialisedOncePerDocumentWithoutInput) {
  const auto handed = run_rows(
      {
          {"https://lumeto.es/dashboard/", false, 1, 0, -1, true},
          {"about:blank", false, 1, 0, -1, true},
          {"https://EXAMPLE.test/a b?q=ñ", false, 1, 0, -1, false, true},  // out: the document's
          {"https://other.test/", false, 1, 0, -1, false, true},           // dropped: already used
          {"smb://files.example.org/share", false, 2, 0, -1, false},  // dropped: not a web address
          {"c:/Windows/System32/calc.exe", true, 2, 10, 0, false},    // dropped: a drive letter
          {"mailto:Ana@Example.test", false, 2, 20, -1, false},       // out: document 2's one
          {"http://lumeto.es/", true, 2, 30, 30, false},              // out: the user clicked
          {"file:///etc/passwd", true, 3, 40, 40, false},             // dropped: never a local file
      },
      3);
  EXPECT_EQ(handed, (std::vector<std::string>{"https://example.test/a%20b?q=%C3%B1",
                                              "mailto:Ana@Example.test", "http://lumeto.es/"}));
}

TEST(NavigationPolicy, OnlyFreshUnspentInputBacksAGesture) {
  const auto handed = run_rows(
      {
          // The engine's flag alone (script the host evaluated): no input, so the smb address
          // is refused and the https one is the document's one hand-off without input.
          {"smb://a.example/s", true, 1, 0, -1, false},
          {"https://a.example/1", true, 1, 0, -1, false, true},
          // A press at 100 ms backs one hand-off only: the first of a row of page clicks.
          {"smb://b.example/s", true, 1, 150, 100, false},
          {"smb://c.example/s", true, 1, 300, -1, false},
          {"https://c.example/2", true, 1, 450, -1, false, true},
          // A press without the engine's flag (a page's timer while the user types) is no gesture.
          {"smb://d.example/s", false, 2, 600, 550, false},
          // Too late: more than a second after the press.
          {"smb://e.example/s", true, 3, 2000, 900, false},
          // The release keeps the press fresh, the next press grants a new credit.
          {"smb://f.example/s", true, 4, 2500, 2400, false},
      },
      3);
  EXPECT_EQ(handed, (std::vector<std::string>{"https://a.example/1", "smb://b.example/s",
                                              "smb://f.example/s"}));
}

TEST(NavigationPolicy, AtMostThreeHandOffsWithoutInputPerMinuteAcrossDocuments) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 12; ++i) addresses.push_back("https://out.example/" + std::to_string(i));
  std::vector<Row> rows;
  // A page that reloads itself every 300 ms and hands off one address from each document.
  for (int i = 0; i < 12; ++i) {
    rows.push_back(
        {addresses[i].c_str(), false, static_cast<std::uint64_t>(i), i * 300, -1, false, true});
  }
  // A minute after the first, one has left the window; input is never limited by it.
  rows.push_back({"https://later.example/a", false, 100, 60000, -1, false, true});
  rows.push_back({"https://later.example/b", false, 101, 60100, -1, false, true});
  rows.push_back({"https://clicked.example/", true, 102, 60300, 60250, false});
  const auto handed = run_rows(rows, 5);
  EXPECT_EQ(handed, (std::vector<std::string>{"https://out.example/0", "https://out.example/1",
                                              "https://out.example/2", "https://later.example/a",
                                              "https://clicked.example/"}));
}

TEST(NavigationPolicy, OutsideWebAddressesOfAnUnnamedFrameLoadInPlaceUntilTheMainFrameIsKnown) {
  using K = Row::Kind;
  const auto handed = run_rows(
      {
          // Without input the engine may be asking for a sub-frame: web addresses load in place,
          // nothing is handed off and the document's one hand-off is not used up.
          {"https://maps.example/embed", false, 1, 0, -1, true},
          {"http://video.example/v", true, 1, 0, -1, true},  // the engine's flag alone
          {"smb://files.example/s", false, 1, 0, -1, false},
          {"ftp://files.example/f", false, 1, 0, -1, false},
          {"mailto:ana@example.test", false, 1, 0, -1,
           false},  // out: not a web address
                    // The same address's response names the main frame: refused, under the rules
                    // without input (mailto used document 1's hand-off).
          {"https://maps.example/embed", false, 1, 0, -1, false, true},
          {"https://top.example/2", false, 2, 10, -1, false,
           true},  // out: document 2's one
                   // With the user's input the frame does not matter: the main frame's rules at
                   // once.
          {"https://clicked.example/", true, 3, 30, 20, false},  // out
          {"https://lumeto.es/x", false, 3, 40, -1, true, true, K::kNavigation},
      },
      3);
  EXPECT_EQ(handed, (std::vector<std::string>{"mailto:ana@example.test", "https://top.example/2",
                                              "https://clicked.example/"}));
}

TEST(NavigationPolicy, NewWindowsOnlyWithInputInAppAsChildrenOutsideToTheDesktop) {
  using K = Row::Kind;
  const auto handed = run_rows(
      {
          // Without input: no window and nothing handed off, in-app or not.
          {"https://lumeto.es/pdf", false, 1, 0, -1, false, true, K::kNewWindow},
          {"https://lumeto.es/pdf", true, 1, 0, -1, false, true, K::kNewWindow},  // flag alone
          {"https://out.example/a", true, 1, 0, -1, false, true, K::kNewWindow},
          {"about:blank", false, 1, 0, -1, false, true, K::kNewWindow},
          // With input: in-app opens a child, once per press.
          {"https://accounts.google.com/o", true, 1, 110, 100, true, true, K::kNewWindow},
          {"https://accounts.google.com/o", true, 1, 120, -1, false, true, K::kNewWindow},
          {"about:blank", true, 1, 210, 200, true, true, K::kNewWindow},
          // At the bound nothing opens, and the press is kept for what the user does next.
          {"https://lumeto.es/pdf", true, 1, 310, 300, false, true, K::kNewWindow, false},
          {"https://out.example/b", true, 1, 320, -1, false, true,
           K::kNewWindow},  // out
                            // Outside: to the desktop as a click would be, once per press; never a
                            // local file.
          {"https://out.example/c", true, 1, 410, 400, false, true, K::kNewWindow},  // out
          {"https://out.example/d", true, 1, 420, -1, false, true, K::kNewWindow},
          {"file:///etc/passwd", true, 1, 510, 500, false, true, K::kNewWindow},
          {"smb://files.example/s", true, 1, 610, 600, false, true, K::kNewWindow},  // out
      },
      3);
  EXPECT_EQ(handed, (std::vector<std::string>{"https://out.example/b", "https://out.example/c",
                                              "smb://files.example/s"}));
}

// The build refuses a domain list or start address that would weaken the in-app test.
TEST(BuildSettings, CheckRefusesMalformedDomainListsAndStartAddresses) {
  const std::string good =
      "lumeto.es;lumeto.app;stripe.com;stripe.network;accounts.google.com;appleid.apple.com;"
      "sis.redsys.es;sis-t.redsys.es";
  const std::string tail =
      ";stripe.com;stripe.network;accounts.google.com;appleid.apple.com;sis.redsys.es;"
      "sis-t.redsys.es";
  struct Case {
    std::string start, domains;
    bool accepted;
  } cases[] = {
      {"https://lumeto.es/dashboard/", good, true},
      {"https://lumeto.es:8443/dashboard/", good, true},
      {"https://lumeto.es/dashboard/", "lumeto.es;" + tail.substr(1), false},  // seven rows
      {"https://lumeto.es/dashboard/", good + ";extra.test", false},           // nine rows
      {"https://lumeto.es/dashboard/", "lumeto.es;" + tail, false},            // empty row
      {"https://lumeto.es/dashboard/", good + ";", false},                     // empty last row
      {"https://lumeto.es/dashboard/", "lumeto.es;Lumeto.app" + tail, false},
      {"https://lumeto.es/dashboard/", "lumeto.es;.lumeto.app" + tail, false},
      {"https://lumeto.es/dashboard/", "lumeto.es;lumeto.app." + tail, false},
      {"https://lumeto.es/dashboard/", "lumeto.es;lumeto app" + tail, false},
      {"http://lumeto.es/dashboard/", good, false},
      {"https://app.lumeto.es/dashboard/", good, false},
      {"https://user@lumeto.es/dashboard/", good, false},
  };
  for (const Case& c : cases) {
    const std::string cmd = "cmake '-DLUMETO_START_URL=" + c.start +
                            "' '-DLUMETO_IN_APP_DOMAINS=" + c.domains +
                            "' -P '" LUMETO_SOURCE_DIR "/cmake/Settings.cmake' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()) == 0, c.accepted) << c.start << " | " << c.domains;
  }
}

}  // namespace
}  // namespace lumeto::app
