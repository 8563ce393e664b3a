// Package metadata, built from the package manifest values when the start-up bundle is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "settings/app_settings.hpp"

namespace lumeto::settings {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build_metadata;
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

// Semantic Versioning 2.0.0 text form.
Result<SemVer> parse_semver(std::string_view text);

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

inline constexpr std::string_view kPackageDescription =
    "Lumeto \u2014 panel de negocio de escritorio";
inline constexpr std::string_view kPackageName = "lumeto-desktop";

// From the settings record it is bundled with.
Result<PackageMetadata> build_package_metadata(const AppSettings& settings);

}  // namespace lumeto::settings
