// The in-app address test over the shipped domain list, including addresses built to mislead
// a naive host check. Each row also pins the host the parser hands to the test.
#include "app/in_app.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/build_config.hpp"

namespace lumeto::app {
namespace {

struct Case {
  std::string_view address;
  std::optional<std::string_view> host;  // host the parser yields; nullopt: no host at all
  bool stays;
};

constexpr Case kCases[] = {
    // Shipped rows and their sub-domains.
    {"https://lumeto.es/dashboard/", "lumeto.es", true},
    {"https://app.lumeto.es/x", "app.lumeto.es", true},
    {"https://a.b.lumeto.es/", "a.b.lumeto.es", true},
    {"https://lumeto.app/", "lumeto.app", true},
    {"https://checkout.stripe.com/", "checkout.stripe.com", true},
    {"https://js.stripe.network/v3", "js.stripe.network", true},
    {"https://accounts.google.com/o/oauth2/auth", "accounts.google.com", true},
    {"https://appleid.apple.com/auth", "appleid.apple.com", true},
    {"https://sis.redsys.es/sis/realizarPago", "sis.redsys.es", true},
    {"https://sis-t.redsys.es:25443/sis", "sis-t.redsys.es", true},
    // Case, port and user name are not part of the compared host.
    {"https://LUMETO.Es/", "lumeto.es", true},
    {"https://lumeto.es:8443/", "lumeto.es", true},
    {"https://lumeto.es:443/", "lumeto.es", true},
    {"https://user:secret@lumeto.es/", "lumeto.es", true},
    {"https://@lumeto.es", "lumeto.es", true},
    // Parents and look-alikes of a row are not rows.
    {"https://google.com/", "google.com", false},
    {"https://mail.google.com/", "mail.google.com", false},
    {"https://evilaccounts.google.com/", "evilaccounts.google.com", false},
    {"https://apple.com/", "apple.com", false},
    {"https://redsys.es/", "redsys.es", false},
    {"https://notlumeto.es/", "notlumeto.es", false},
    {"https://evil-lumeto.es/", "evil-lumeto.es", false},
    {"https://lumeto.es.other.test/", "lumeto.es.other.test", false},
    {"https://lumeto.es./", "lumeto.es.", false},
    {"https://LUMETO.ES.:443/", "lumeto.es.", false},
    {"https://192.0.2.10/", "192.0.2.10", false},
    {"https://[::1]/", "[::1]", false},
    // Only https goes on to the host test.
    {"http://lumeto.es/", "lumeto.es", false},
    {"wss://lumeto.es/socket", "lumeto.es", false},
    {"ws://lumeto.es/", "lumeto.es", false},
    {"ftp://lumeto.es/", "lumeto.es", false},
    {"file:///home/user/report.pdf", "", false},
    {"lumeto://localhost/index.html", "localhost", false},
    {"mailto:info@lumeto.es", std::nullopt, false},
    {"tel:+34600000000", std::nullopt, false},
    // Admitted schemes.
    {"about:blank", std::nullopt, true},
    {"data:text/html,hello", std::nullopt, true},
    {"blob:https://lumeto.es/6f1c2a9e-0d4b-4c1e-9a43-3a5e8b3f8e21", std::nullopt, true},
    {"javascript:void(0)", std::nullopt, true},
    {"JavaScript:void(0)", std::nullopt, true},
    // User-info and delimiter tricks: the host is what follows the last "@" of the authority.
    {"https://lumeto.es@evil.test/", "evil.test", false},
    {"https://lumeto.es:443@evil.test/", "evil.test", false},
    {"https://evil.test\\@lumeto.es/", "evil.test", false},
    {"https://evil.test%5C@lumeto.es/", "lumeto.es", true},
    {"https://lumeto.es\\.evil.test/", "lumeto.es", true},
    {"https://evil.test?@lumeto.es/", "evil.test", false},
    {"https://evil.test#@lumeto.es/", "evil.test", false},
    {"https://evil.test#.lumeto.es", "evil.test", false},
    {"https://lumeto.es#@evil.test", "lumeto.es", true},
    {"https:lumeto.es/", "lumeto.es", true},
    {"https:/\\evil.test/", "evil.test", false},
    // Tabs and newlines vanish wherever they are.
    {"https://lum\teto.es/", "lumeto.es", true},
    {"https://lumeto.es\n.evil.test/", "lumeto.es.evil.test", false},
    {"\thttps://lumeto\r\n.es/", "lumeto.es", true},
    // Percent-encoded and Unicode dots are decoded before the comparison.
    {"https://lumeto%2Ees/", "lumeto.es", true},
    {"https://lumeto%2ees.evil.test/", "lumeto.es.evil.test", false},
    {"https://lumeto\xe3\x80\x82"
     "es/",
     "lumeto.es", true},
    {"https://\xef\xbc\xac\xef\xbc\xb5\xef\xbc\xad\xef\xbc\xa5\xef\xbc\xb4\xef\xbc\xaf.es/",
     "lumeto.es", true},
    // Look-alike letters become a different punycode name.
    {"https://lum\xd0\xb5to.es/", "xn--lumto-1we.es", false},
    {"https://xn--lumto-1we.es/", "xn--lumto-1we.es", false},
    {"https://l\xc3\xbameto.es/", "xn--lmeto-7ua.es", false},
    // Numeric hosts are normalised to dotted IPv4.
    {"https://0x7f.1/", "127.0.0.1", false},
    {"https://0177.0.0.1/", "127.0.0.1", false},
    {"https://3232235521/", "192.168.0.1", false},
    {"https://[::ffff:7f00:1]:8443/", "[::ffff:7f00:1]", false},
};

// The domain list is a build setting: the rules above are checked over the shipped rows, and the
// build's own list (whatever it was configured with) is the one the application consults.
constexpr std::array<std::string_view, 8> kShippedDomains = {
    "lumeto.es",           "lumeto.app",        "stripe.com",    "stripe.network",
    "accounts.google.com", "appleid.apple.com", "sis.redsys.es", "sis-t.redsys.es"};

TEST(StaysInApp, TheBuildsDomainListIsTheOneConsulted) {
  for (std::string_view d : build::kInAppDomains) {
    for (const std::string& address :
         {"https://" + std::string(d) + "/", "https://sub." + std::string(d) + ":8443/x"}) {
      auto u = url::parse(address);
      ASSERT_TRUE(u.ok()) << address;
      EXPECT_TRUE(stays_in_app(*u)) << address;
      EXPECT_FALSE(stays_in_app(*u, std::span<const std::string_view>{})) << address;
    }
  }
  // The start address is in the app: its host is the first row.
  auto start = url::parse(build::kStartUrl);
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(start->host_record(), std::string(build::kInAppDomains[0]));
  EXPECT_TRUE(stays_in_app(*start));
  auto outside = url::parse("https://in-app.invalid/");
  ASSERT_TRUE(outside.ok());
  EXPECT_FALSE(stays_in_app(*outside));
}

TEST(StaysInApp, Table) {
  for (const Case& c : kCases) {
    auto u = url::parse(c.address);
    ASSERT_TRUE(u.ok()) << c.address;
    auto host = u->host_record();
    EXPECT_EQ(host.has_value(), c.host.has_value()) << c.address;
    if (host && c.host) {
      EXPECT_EQ(*host, *c.host) << c.address;
    }
    EXPECT_EQ(stays_in_app(*u, kShippedDomains), c.stays) << c.address;
  }
}

TEST(StaysInApp, AddressesTheParserRefuses) {
  // These never reach the test: the parser rejects them, and the navigation filter cancels a
  // navigation whose address it cannot parse (nothing is shown or handed off).
  for (std::string_view a :
       {"https://lumeto.es%2Fevil.test/", "https://evil.test%00.lumeto.es/",
        "https://lumeto.es:99999/", "https://[::ffff:lumeto.es]/", "https://lumeto.es%/"}) {
    EXPECT_FALSE(url::parse(a).ok()) << a;
  }
}

TEST(CommandLine, OnlyOneInAppWebAddressIsTaken) {
  struct Row {
    std::vector<std::string> args;
    std::optional<std::string> address;  // taken as this
    std::string_view error;              // or refused with this line
  } rows[] = {
      {{}, std::nullopt, ""},
      {{"https://lumeto.es/facturas/12"}, "https://lumeto.es/facturas/12", ""},
      {{"https://LUMETO.es/facturas/12?x=1#n"}, "https://lumeto.es/facturas/12?x=1#n", ""},
      {{"https://app.lumeto.es"}, "https://app.lumeto.es/", ""},
      {{"https://accounts.google.com/o"}, "https://accounts.google.com/o", ""},
      {{"http://lumeto.es/facturas/12"}, {}, "not an address the app shows: http://lumeto.es/f"},
      {{"https://outside.test/x"}, {}, "not an address the app shows: https://outside.test/x"},
      {{"javascript:alert(1)"}, {}, "not an address the app shows: javascript:alert(1)"},
      {{"about:blank"}, {}, "not an address the app shows: about:blank"},
      {{"data:text/html,x"}, {}, "not an address the app shows: data:text/html,x"},
      {{"--help"}, {}, "not an address the app shows: --help"},
      {{"/home/ana/factura.pdf"}, {}, "not an address the app shows: /home/ana/factura.pdf"},
      {{"https://evil.test/\n\rfalsa"}, {}, "not an address the app shows: https://evil.test/??f"},
      {{"https://lumeto.es/a", "https://lumeto.es/b"}, {}, "lumeto-desktop takes at most one "},
  };
  for (const Row& r : rows) {
    auto got = address_from_command_line(r.args);
    const std::string shown = r.args.empty() ? "(none)" : r.args[0];
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << shown;
      EXPECT_EQ(*got, r.address) << shown;
    } else {
      ASSERT_FALSE(got.ok()) << shown;
      EXPECT_TRUE(got.error().starts_with(r.error)) << got.error();
      EXPECT_EQ(got.error().find('\n'), std::string::npos) << got.error();
    }
  }
}

TEST(StaysInApp, ExplicitDomainList) {
  constexpr std::array<std::string_view, 2> kDomains = {"panel.example", "pay.example"};
  auto check = [&](std::string_view a) { return stays_in_app(url::parse(a).value(), kDomains); };
  EXPECT_TRUE(check("https://panel.example/dashboard/"));
  EXPECT_TRUE(check("https://checkout.pay.example/"));
  EXPECT_FALSE(check("https://lumeto.es/"));
  EXPECT_FALSE(check("https://example/"));
  EXPECT_FALSE(check("https://xpanel.example/"));
}

}  // namespace
}  // namespace lumeto::app
