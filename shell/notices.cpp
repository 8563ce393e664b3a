#include "shell/notices.hpp"

#include "platform/utf8.hpp"

namespace lumeto::shell {

bool may_notify(const url::Url& page, std::span<const std::string_view> service_domains) {
  if (page.scheme() != "https") return false;
  const std::string host = page.host_record().value_or("");
  const std::string_view h = host;
  for (std::string_view d : service_domains) {
    if (d.empty()) continue;
    if (h == d) return true;
    if (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.') return true;
  }
  return false;
}

bool NoticeRate::allow(Clock::time_point now) {
  while (!shown_.empty() && now - shown_.front() >= kWindow) shown_.pop_front();
  if (shown_.size() >= kMax) return false;
  shown_.push_back(now);
  return true;
}

std::string notice_text(std::string_view text, std::size_t max_bytes) {
  // Only as much as can be kept is looked at.
  std::string out = to_valid_utf8(text.substr(0, max_bytes + 4));
  if (out.size() <= max_bytes) return out;
  std::size_t end = max_bytes;
  // Back to the start of a character (never inside a multi-byte sequence).
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xc0) == 0x80) --end;
  out.resize(end);
  return out;
}

}  // namespace lumeto::shell
