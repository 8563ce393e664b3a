// Desktop notifications from pages: which pages may show them, how often, and how much text.
// Plain logic; the toolkit and D-Bus side is notifications_gtk.cpp.
#pragma once

#include <chrono>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace lumeto::shell {

// True for an https page on one of `service_domains` or a sub-domain of one. Partners (sign-in,
// payment) and everything else are refused.
bool may_notify(const url::Url& page, std::span<const std::string_view> service_domains);

// How fast one view may show notifications: at most kMax within any kWindow.
class NoticeRate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMax = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // True when a notification shown at `now` stays within the bound (and counts it).
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> shown_;  // at most kMax
};

// The text a notification is shown with: valid UTF-8, cut on a character boundary to the bounds
// (a page's title or body can be any size).
inline constexpr std::size_t kNoticeTitleMaxBytes = 200;
inline constexpr std::size_t kNoticeBodyMaxBytes = 1000;
std::string notice_text(std::string_view text, std::size_t max_bytes);

}  // namespace lumeto::shell
