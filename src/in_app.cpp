/*
 * Decides whether an address stays in the app: four local schemes always do, and https does only
 * for an in-app domain or a sub-domain of one; the one-argument form uses the build's list.
 */
#include "src/in_app.hpp"

#include <string>

#include "settings/build_config.hpp"

namespace lumeto::app {

bool stays_in_app(const url::Url& address, std::span<const std::string_view> domains) {
  const std::string& scheme = address.scheme();
  if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript") {
    return true;
  }
  if (scheme != "https") return false;

  // The parser already lower-cases domains; this keeps the comparison byte-exact regardless.
  std::string host = address.host_record().value_or("");
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view h = host;
  for (std::string_view d : domains) {
    if (h == d) return true;
    // For domain example.com, host a.example.com passes on the dot before the suffix, while
    // badexample.com fails.
    if (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.') return true;
  }
  return false;
}

bool stays_in_app(const url::Url& address) {
  return stays_in_app(address, build::kInAppDomains);
}

}  // namespace lumeto::app
