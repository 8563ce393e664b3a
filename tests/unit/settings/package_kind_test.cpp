/*
 * Tests package_kind_for. It turns a 27-character marker into a package kind name. The marker is
 * the 24-character package_kind_prefix() followed by a three-letter code. The match is exact and
 * case-sensitive on both parts. The last test ties package_kind() to the marker compiled into the
 * executable from build::kPackageKindCode.
 */
#include "settings/package_kind.hpp"

#include <gtest/gtest.h>

#include <string>

#include "settings/build_config.hpp"

namespace lumeto::settings {
namespace {

TEST(PackageKind, EveryCodeOfTheTable) {
  const std::string prefix(package_kind_prefix());
  ASSERT_EQ(prefix.size(), 24u);
  // Five codes name a kind. "DMG", unknown codes and lowercase spellings give no kind.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"DEB", "deb"},        {"RPM", "rpm"},        {"APP", "appimage"},
      {"MSI", "msi"},        {"NSS", "nsis"},       {"DMG", std::nullopt},
      {"app", std::nullopt}, {"XYZ", std::nullopt}, {"deb", std::nullopt},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(package_kind_for(prefix + std::string(code)), kind) << code;
  }
}

TEST(PackageKind, WrongLengthOrPrefixIsNone) {
  const std::string prefix(package_kind_prefix());
  // A code of two or four letters fails, so the marker length must be exactly 27.
  EXPECT_EQ(package_kind_for(prefix + "DE"), std::nullopt);
  EXPECT_EQ(package_kind_for(prefix + "DEBX"), std::nullopt);
  EXPECT_EQ(package_kind_for(""), std::nullopt);
  EXPECT_EQ(package_kind_for("DEB"), std::nullopt);
  std::string other = prefix + "DEB";
  // Flipping one bit of the first character leaves the length right but the prefix wrong.
  other[0] ^= 0x20;
  EXPECT_EQ(package_kind_for(other), std::nullopt);
}

TEST(PackageKind, TheExecutableCarriesTheConfiguredCode) {
  const std::string_view marker = package_kind_marker();
  ASSERT_EQ(marker.size(), 27u);
  EXPECT_EQ(marker.substr(24), build::kPackageKindCode);
  // Every character is printable ASCII other than space.
  for (char c : marker) EXPECT_TRUE(c >= 0x21 && c <= 0x7E);
  // The kind reported at run time is the one the stored marker parses to.
  EXPECT_EQ(package_kind(), package_kind_for(marker));
  if (build::kPackageKindCode == "APP") {
    EXPECT_EQ(package_kind(), "appimage");
  }
}

}  // namespace
}  // namespace lumeto::settings
