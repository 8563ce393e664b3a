#include "src/navigation.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace lumeto::app {
namespace {

TEST(DecideNavigation, HandsOffOnlyWhatLeavesTheWindowAsSerialised) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> handed;
  {
    desktop::HandOffQueue queue([&](const std::string& t) {
      std::lock_guard lock(m);
      handed.push_back(t);
      cv.notify_all();
    });
    struct {
      const char* address;
      bool stays;
    } cases[] = {
        {"https://lumeto.es/dashboard/", true},
        {"about:blank", true},
        {"https://EXAMPLE.test/a b?q=ñ", false},
        {"mailto:Ana@Example.test", false},
        {"http://lumeto.es/", false},
    };
    for (const auto& c : cases) {
      auto u = url::parse(c.address);
      ASSERT_TRUE(u.ok()) << c.address;
      EXPECT_EQ(decide_navigation(*u, queue), c.stays) << c.address;
    }
  }  // the queue finishes its work before it goes
  EXPECT_EQ(handed, (std::vector<std::string>{"https://example.test/a%20b?q=%C3%B1",
                                              "mailto:Ana@Example.test", "http://lumeto.es/"}));
}

}  // namespace
}  // namespace lumeto::app
