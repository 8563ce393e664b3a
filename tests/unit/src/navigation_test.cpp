/*
 * Tests which addresses stay in the view and which are handed to the system. may_hand_off is
 * checked as a table over scheme, gesture and an earlier hand-off. NavigationPolicy is driven
 * through decide with a real HandOffQueue, whose handler a Collector records, and the handed
 * addresses are compared in order in their serialised form. The last test runs the build's
 * settings script through cmake in script mode and checks which start addresses and domain lists
 * it accepts.
 */
#include "src/navigation.hpp"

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
  // handed is filled from whichever thread the queue calls the handler on. Both the push and the
  // test's wait therefore go under m, and notify_all wakes the test that is waiting for a count.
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
  // Without a gesture, only http, https, mailto and tel go out, and only if the document has not
  // used its hand-off. A gesture lets other schemes out even after a hand-off, but never file or a
  // single-letter scheme.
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

TEST(NavigationPolicy, HandsOffAsSerialisedOncePerDocumentWithoutAGesture) {
  Collector got;
  {
    desktop::HandOffQueue::Limits limits;
    limits.max_pending = 16;
    desktop::HandOffQueue queue(got.handler(), limits);
    NavigationPolicy policy(queue);
    struct Case {
      const char* address;
      bool gesture;
      std::uint64_t document;
      bool stays;
    } cases[] = {
        {"https://lumeto.es/dashboard/", false, 1, true},
        {"about:blank", false, 1, true},
        {"https://EXAMPLE.test/a b?q=ñ", false, 1, false},  // out: the document's one
        {"https://other.test/", false, 1, false},           // dropped: already used
        {"smb://files.example.org/share", false, 2, false}, // dropped: not a web address
        {"c:/Windows/System32/calc.exe", true, 2, false},   // dropped: a drive letter
        {"mailto:Ana@Example.test", false, 2, false},       // out: document 2's one
        {"http://lumeto.es/", true, 2, false},              // out: the user clicked
        {"file:///etc/passwd", true, 3, false},             // dropped: never a local file
        {"tel:+34600", false, 3, false},                    // out
    };
    for (const auto& c : cases) {
      auto u = url::parse(c.address);
      ASSERT_TRUE(u.ok()) << c.address;
      // decide returns whether the navigation stays in the view. Cases that are handed off and
      // cases that are dropped both return false.
      EXPECT_EQ(policy.decide({*u, c.gesture, c.document}), c.stays) << c.address;
    }
    std::unique_lock lock(got.m);
    // Hand-offs may arrive after decide returns, so this waits for all four.
    got.cv.wait(lock, [&] { return got.handed.size() >= 4; });
  }
  // The first address comes out with its host lower-cased and with the space and ñ
  // percent-encoded. The mailto and tel addresses keep their case.
  EXPECT_EQ(got.handed,
            (std::vector<std::string>{"https://example.test/a%20b?q=%C3%B1",
                                      "mailto:Ana@Example.test", "http://lumeto.es/",
                                      "tel:+34600"}));
}

// The build refuses a domain list or start address that would weaken the in-app test.
TEST(BuildSettings, CheckRefusesMalformedDomainListsAndStartAddresses) {
  // good has eight rows. tail holds the six rows after the first two, each preceded by a
  // semicolon.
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
  // Only a list of exactly eight non-empty, lower-case rows is accepted, with no leading or
  // trailing dot and no space. The start address must use HTTPS and have a listed domain itself as
  // host, not a subdomain, with a port allowed but no user part. Each refused case breaks one of
  // these rules.
  for (const Case& c : cases) {
    // With -P, cmake only evaluates the script, so its exit status alone says whether the values
    // pass; all output is discarded.
    const std::string cmd = "cmake '-DLUMETO_START_URL=" + c.start + "' '-DLUMETO_IN_APP_DOMAINS=" +
                            c.domains + "' -P '" LUMETO_SOURCE_DIR
                            "/cmake/Settings.cmake' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()) == 0, c.accepted) << c.start << " | " << c.domains;
  }
}

}  // namespace
}  // namespace lumeto::app
