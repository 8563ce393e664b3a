// Runs the web-platform-tests URL conformance data against the parser.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "platform/json_text.hpp"
#include "platform/url.hpp"

namespace lumeto::url {
namespace {

nlohmann::json load(const std::string& name) {
  std::ifstream f(std::string(LUMETO_SHARED_DIR) + "/testdata/wpt-url/" + name);
  EXPECT_TRUE(f.good()) << "missing " << name;
  std::stringstream ss;
  ss << f.rdbuf();
  return nlohmann::json::parse(json_text::replace_lone_surrogates(ss.str()));
}

std::string describe(const nlohmann::json& c) {
  return c.dump(-1, ' ', true);
}

// Skips, with a message, on a checkout that has no shared conformance data beside it.
#define REQUIRE_SHARED_DATA()                                                         \
  if (std::string_view(LUMETO_SHARED_DIR).find("NOTFOUND") != std::string_view::npos) \
  GTEST_SKIP() << "no shared conformance data beside this checkout"

TEST(UrlWpt, UrlTestData) {
  REQUIRE_SHARED_DATA();
  const auto cases = load("urltestdata.json");
  ASSERT_TRUE(cases.is_array());
  int checked = 0;
  for (const auto& c : cases) {
    if (c.is_string()) continue;  // comment
    ++checked;
    const std::string input = c["input"];
    std::optional<Url> base;
    if (c.contains("base") && !c["base"].is_null()) {
      auto b = parse(c["base"].get<std::string>());
      ASSERT_TRUE(b.ok()) << "base does not parse: " << describe(c);
      base = b.value();
    }
    auto u = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(u.ok()) << "should fail: " << describe(c) << " got " << (u ? u->href() : "");
      continue;
    }
    ASSERT_TRUE(u.ok()) << "should parse: " << describe(c);
    EXPECT_EQ(u->href(), c["href"].get<std::string>()) << describe(c);
    if (c.contains("origin")) {
      EXPECT_EQ(u->origin(), c["origin"].get<std::string>()) << describe(c);
    }
    EXPECT_EQ(u->protocol(), c["protocol"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->username(), c["username"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->password(), c["password"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->host(), c["host"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->hostname(), c["hostname"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->port(), c["port"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->pathname(), c["pathname"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->search(), c["search"].get<std::string>()) << describe(c);
    EXPECT_EQ(u->hash(), c["hash"].get<std::string>()) << describe(c);
  }
  EXPECT_GT(checked, 0);
}

// Cases the system's ICU cannot pass. ICU 72 implements UTS #46 for Unicode 15.0, which applies
// the RFC 5893 Bidi Rule to every label of a domain that holds right-to-left text, so the
// all-digit label "1" next to an Arabic label is refused; later UTS #46 revisions accept it.
const std::set<std::string> kIcuKnownDifferences = {"1.\u064a"};

// Host-only cases, each tried as the host of an https URL.
TEST(UrlWpt, ToAscii) {
  REQUIRE_SHARED_DATA();
  const auto cases = load("toascii.json");
  for (const auto& c : cases) {
    if (c.is_string()) continue;
    const std::string input = c["input"];
    if (kIcuKnownDifferences.count(input) != 0) continue;
    const bool fails = c["output"].is_null();
    auto special = parse("https://" + input + "/x");
    if (fails) {
      EXPECT_FALSE(special.ok()) << describe(c);
      continue;
    }
    const std::string out = c["output"];
    ASSERT_TRUE(special.ok()) << describe(c);
    EXPECT_EQ(special->host(), out) << describe(c);
    EXPECT_EQ(special->hostname(), out) << describe(c);
    EXPECT_EQ(special->pathname(), "/x") << describe(c);
  }
}

}  // namespace
}  // namespace lumeto::url
