/*
 * Tests three notice helpers. may_notify lets only HTTPS pages on a listed domain, or one of its
 * subdomains, send notices, whatever the host's case. NoticeRate allows five notices within any
 * one-minute window. notice_text bounds text by bytes and keeps it valid UTF-8.
 */
#include "shell/notices.hpp"

#include <gtest/gtest.h>

#include <array>

namespace lumeto::shell {
namespace {

TEST(Notices, OnlyTheServicesOwnPages) {
  constexpr std::array<std::string_view, 2> kService = {"lumeto.es", "lumeto.app"};
  struct Case {
    const char* page;
    bool allowed;
  } const cases[] = {
      {"https://lumeto.es/dashboard/", true},
      {"https://app.lumeto.es/x", true},
      {"https://lumeto.app/", true},
      {"https://LUMETO.ES/", true},
      {"http://lumeto.es/", false},  // not over TLS
      {"https://lumeto.es.evil.test/", false},
      {"https://evillumeto.es/", false},
      {"https://stripe.com/pay", false},  // a partner's page, in the window but not ours
      {"https://accounts.google.com/", false},
      {"data:text/html,hola", false},
      {"about:blank", false},
      {"lumeto://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    auto page = url::parse(c.page);
    ASSERT_TRUE(page) << c.page;
    EXPECT_EQ(may_notify(*page, kService), c.allowed) << c.page;
  }
}

TEST(Notices, AtMostFiveAMinutePerView) {
  using namespace std::chrono_literals;
  NoticeRate rate;
  const auto t0 = NoticeRate::Clock::time_point{} + 1h;
  // Five notices at t0 through t0+4s fill the window.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(rate.allow(t0 + i * 1s)) << i;
  EXPECT_FALSE(rate.allow(t0 + 5s));
  EXPECT_FALSE(rate.allow(t0 + 59s));  // refused ones do not count, but the window holds
  EXPECT_TRUE(rate.allow(t0 + 60s));   // the first has left the window
  // The slot freed at 60s is taken again, so a second notice at the same instant is refused.
  EXPECT_FALSE(rate.allow(t0 + 60s));
  // At 61s the notice from t0+1s has left as well.
  EXPECT_TRUE(rate.allow(t0 + 61s));
  EXPECT_TRUE(rate.allow(t0 + 10min));
}

TEST(Notices, TextIsBoundedAndValid) {
  EXPECT_EQ(notice_text("Pedido nuevo", 200), "Pedido nuevo");
  EXPECT_EQ(notice_text(std::string(5000, 'a'), 200), std::string(200, 'a'));
  // Cut on a character boundary: "ñ" is two bytes.
  std::string enes;
  for (int i = 0; i < 150; ++i) enes += "\xc3\xb1";
  // A limit of 201 falls inside the 101st two-byte character, so the cut keeps 100 whole
  // characters, 200 bytes.
  const std::string cut = notice_text(enes, 201);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut, enes.substr(0, 200));
  // An invalid byte is replaced by the sequence shown rather than dropped, and the bytes around it
  // are kept.
  EXPECT_EQ(notice_text("a\xff"
                        "b",
                        200),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(notice_text("", 200), "");
}

}  // namespace
}  // namespace lumeto::shell
