// ICU found at run time: names, the choice of library, and IDNA through it.
#include <gtest/gtest.h>
#include <link.h>

#include <string>
#include <vector>

#include "platform/icu_loader.hpp"
#include "platform/url.hpp"

namespace lumeto::icu {
namespace {

TEST(IcuLoader, MajorVersionFromFileName) {
  const struct {
    const char* path;
    int major;
  } cases[] = {
      {"libicuuc.so.72", 72},
      {"/usr/lib/x86_64-linux-gnu/libicuuc.so.76.1", 76},
      {"/opt/icu/lib/libicuuc.so.100.0.1", 100},
      {"libicuuc.so", 0},
      {"libicuuc.so.", 0},
      {"libicuuc.so.x72", 0},
      {"libicuuc.so.72x", 0},
      {"libicui18n.so.72", 0},
      {"/usr/lib/libicuuc.so.72/libfoo.so.1", 0},
      {"xlibicuuc.so.72", 0},
      {"libicuuc.so.123456", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(soname_major(c.path), c.major) << c.path;
}

std::vector<std::string> loaded_icu_common() {
  std::vector<std::string> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name && soname_major(info->dlpi_name) != 0)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &out);
  return out;
}

TEST(IcuLoader, UsesTheOneCopyInTheProcess) {
  const Common* lib = common();
  ASSERT_NE(lib, nullptr);
  EXPECT_GE(lib->major, kOldestMajor);
  EXPECT_LE(lib->major, kNewestMajor);
  // Whether the process had ICU before or not, it holds exactly one copy now, the one in use.
  EXPECT_EQ(loaded_icu_common(), std::vector<std::string>{lib->path});
  EXPECT_EQ(common(), lib);
  EXPECT_NE(function(*lib, "uidna_openUTS46"), nullptr);
  EXPECT_NE(function(*lib, "uidna_nameToASCII_UTF8"), nullptr);
  EXPECT_EQ(function(*lib, "lumeto_no_such_function"), nullptr);
}

TEST(IcuLoader, InternationalDomainsGoThroughIt) {
  const struct {
    const char* input;
    const char* host;  // empty: must fail
  } cases[] = {
      {"https://B\u00FCcher.example/", "xn--bcher-kva.example"},
      {"https://\u6F22\u5B57.test/", "xn--p8s937b.test"},
      {"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"https://\uFF21.test/", "a.test"},  // full-width letter maps to ASCII
      {"https://xn--a.test/", ""},         // invalid Punycode
      {"https://a\u200Db.test/", ""},      // ZWJ outside a joining context
  };
  for (const auto& c : cases) {
    auto u = url::parse(c.input);
    if (*c.host == '\0') {
      EXPECT_FALSE(u.ok()) << c.input;
    } else {
      ASSERT_TRUE(u.ok()) << c.input;
      EXPECT_EQ(u->hostname(), c.host) << c.input;
    }
  }
}

}  // namespace
}  // namespace lumeto::icu
