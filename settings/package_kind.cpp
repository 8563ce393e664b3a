#include "settings/package_kind.hpp"

#include <array>
#include <utility>

#include "settings/build_config.hpp"

namespace {

// The prefix text must occur exactly once in the executable, inside the marker, so that the
// packaging step can find and rewrite the code after it. It is therefore read only here, at
// compile time, and never named by a variable of this file (sanitizer builds keep every such
// variable); run-time comparisons take the prefix from the marker itself.
static_assert(lumeto::build::kPackageKindCode.size() == 3,
              "the package-kind code is three letters");

constexpr std::array<char, lumeto::settings::kPackageKindMarkerLength> make_marker() {
  std::array<char, lumeto::settings::kPackageKindMarkerLength> marker{};
  constexpr std::size_t n = lumeto::settings::kPackageKindPrefixLength;
  for (std::size_t i = 0; i < n; ++i) marker[i] = lumeto::settings::kPackageKindPrefix[i];
  for (std::size_t i = 0; i < 3; ++i) marker[n + i] = lumeto::build::kPackageKindCode[i];
  return marker;
}

}  // namespace

// C linkage gives the linker a plain symbol name to keep (cmake/Packaging.cmake passes
// --undefined=lumeto_package_kind_marker); `used` keeps the compiler from dropping it.
extern "C" {
extern const std::array<char, lumeto::settings::kPackageKindMarkerLength>
    lumeto_package_kind_marker;
__attribute__((used)) const std::array<char, lumeto::settings::kPackageKindMarkerLength>
    lumeto_package_kind_marker = make_marker();
}

namespace lumeto::settings {

std::string_view package_kind_marker() {
  const char* bytes = lumeto_package_kind_marker.data();
  // Hide the value from the optimiser: the bytes must be read from the executable at run time.
  asm volatile("" : "+r"(bytes));
  return {bytes, kPackageKindMarkerLength};
}

std::string_view package_kind_prefix() {
  return package_kind_marker().substr(0, kPackageKindPrefixLength);
}

std::optional<std::string_view> package_kind_for(std::string_view marker) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKinds{{
      {"DEB", "deb"},
      {"RPM", "rpm"},
      {"APP", "appimage"},
      {"MSI", "msi"},
      {"NSS", "nsis"},
  }};
  if (marker.size() != kPackageKindMarkerLength) return std::nullopt;
  if (marker.substr(0, kPackageKindPrefixLength) != package_kind_prefix()) return std::nullopt;
  const std::string_view code = marker.substr(kPackageKindPrefixLength);
  for (const auto& [candidate, kind] : kKinds) {
    if (code == candidate) return kind;
  }
  return std::nullopt;
}

std::optional<std::string_view> package_kind() {
  return package_kind_for(package_kind_marker());
}

}  // namespace lumeto::settings
