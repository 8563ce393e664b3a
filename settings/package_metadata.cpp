/*
 * Parses Semantic Versioning text and builds package metadata from the settings record.
 * parse_semver cuts build metadata at the first '+', then a pre-release at the first '-' of what
 * is left, checks both with valid_identifiers, and splits the rest at its first two dots into
 * numbers read by parse_number; to_string joins them back.
 */
#include "settings/package_metadata.hpp"

#include <charconv>

#include "settings/app_settings.hpp"

namespace lumeto::settings {
namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros
// when `numeric_rule` is set (pre-release).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // An empty identifier catches a leading, trailing or doubled dot, as in "rc..1" or "rc.".
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_alnum_or_hyphen(c)) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    // So "rc.01" fails as a pre-release but "build.01" passes as build metadata; a lone "0" passes
    // both.
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) return error("empty " + std::string(what) + " version number");
  // "0" passes; "07" fails here.
  if (s.size() > 1 && s[0] == '0')
    return error("leading zero in " + std::string(what) + " version");
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return error("invalid " + std::string(what) + " version number");
  }
  return v;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // parse_semver rejects leading zeros and empty suffixes, so any text it accepts prints back
  // unchanged.
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build_metadata, false)) return error("invalid build metadata");
    core = core.substr(0, plus);
  }
  // Searched only in what precedes '+', so "1.0.0+a-b" has no pre-release; later hyphens stay
  // inside it, as "1.0.0-a-b" gives "a-b".
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return error("invalid pre-release");
    core = core.substr(0, dash);
  }
  size_t d1 = core.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos) {
    return error("expected major.minor.patch");
  }
  auto major = parse_number(core.substr(0, d1), "major");
  if (!major) return error(major.error());
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return error(minor.error());
  auto patch = parse_number(core.substr(d2 + 1), "patch");
  if (!patch) return error(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

Result<PackageMetadata> build_package_metadata(const AppSettings& settings) {
  PackageMetadata m;
  m.name = std::string(settings.display_name);
  auto version = parse_semver(settings.version);
  if (!version) return error("package version: " + version.error());
  m.version = *version;
  m.authors = "";
  m.description = std::string(kPackageDescription);
  m.package_name = std::string(kPackageName);
  return m;
}

}  // namespace lumeto::settings
