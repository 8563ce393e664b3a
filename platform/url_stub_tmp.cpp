// Temporary stand-in until the full parser lands.
#include "platform/url.hpp"
namespace lumeto::url {
struct Url::Record { std::string href, scheme, host; };
std::string Url::href() const { return r_->href; }
const std::string& Url::scheme() const { return r_->scheme; }
std::optional<std::string> Url::host_record() const { return r_->host; }
// Only the first ':' matters: "mailto:x" gives scheme "mailto" and keeps the whole input as href.
// No colon, or a leading colon, fails.
Result<Url> parse(std::string_view input, const Url*) {
  auto colon = input.find(':');
  if (colon == std::string_view::npos || colon == 0) return error("relative URL without a base");
  auto r = std::make_shared<Url::Record>();
  r->href = std::string(input);
  r->scheme = std::string(input.substr(0, colon));
  return Url(r);
}
}
