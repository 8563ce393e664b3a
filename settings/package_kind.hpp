// The package-kind marker: 27 ASCII bytes in the executable's read-only data, a fixed 24-byte
// prefix followed by a three-letter code. Packaging rewrites the code in each package's copy of
// the executable; the running program reports the kind it finds.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumeto::settings {

// The prefix text. Use it only in constant expressions and in build tools: the executable must
// hold it exactly once, inside the marker, for the packaging step to find the code.
inline constexpr std::string_view kPackageKindPrefix = "LUMETO_PACKAGE_KIND_v1::";
inline constexpr std::size_t kPackageKindPrefixLength = 24;
static_assert(kPackageKindPrefix.size() == kPackageKindPrefixLength);
inline constexpr std::size_t kPackageKindMarkerLength = 27;

// The marker as this executable holds it, read from its data at run time (not folded by the
// compiler), so a rewritten code is seen.
std::string_view package_kind_marker();

// The marker's fixed 24-byte prefix.
std::string_view package_kind_prefix();

// The kind named by `marker`: "deb", "rpm", "appimage", "msi" or "nsis" for the codes DEB, RPM,
// APP, MSI and NSS after the prefix; none for any other code, prefix or length.
std::optional<std::string_view> package_kind_for(std::string_view marker);

// package_kind_for(package_kind_marker()).
std::optional<std::string_view> package_kind();

}  // namespace lumeto::settings
