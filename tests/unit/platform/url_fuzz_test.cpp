// Randomised inputs: the parser must never crash or hang, and the serialised form of every URL
// it accepts must parse back to the same URL.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace lumeto::url {
namespace {

// Seed inputs that mix well-formed, edge-case and malformed URLs. mutate() starts from one of
// these and may splice in pieces of others.
constexpr auto kCorpus = std::to_array<std::string_view>({
    "https://lumeto.es/dashboard/",
    "https://user:pa:ss@LUMETO.es:443/a/./b/../c?q=1&r=%zz#frag",
    "https://lumeto.es@evil.test/",
    "https://evil.test\\@lumeto.es/",
    "https://lumeto%2Ees/",
    "https://xn--lumto-3ve.es/",
    "https://lum\xd0\xb5to.es/",
    "https://lumeto.es./",
    "http://0x7f.1/",
    "http://0177.0.0.1/",
    "http://4294967295/",
    "http://1.2.3.4.5/",
    "http://[::ffff:192.168.0.1]:8080/",
    "http://[1:0::]/",
    "http://[0:0:0:0:0:0:13.1.68.3]/",
    "http://[v1.x]/",
    "file:///C:/dir/../../x",
    "file://localhost/C|/a",
    "file:c:\\foo\\bar.html",
    "file:/.//p",
    "\\\\server\\file",
    "//host/path",
    "web+demo:/.//not-a-host/",
    "non-special://host:0/p?q#f",
    "sc://\xc3\xb1/x",
    "data:text/html,<b>hi</b>   ?x#y",
    "javascript:alert(1)",
    "about:blank",
    "blob:https://lumeto.es/uuid",
    "mailto:user@example.org?subject=x y",
    "tel:+34 600 000 000",
    "  \t https://a\nb.example/%2e%2E/c \r\n ",
    "https://a.b/%2e%2e/%2E/x",
    "http://example.com/\xf0\x9f\x98\x80?\xe2\x82\xac#\x01",
    "http:\\\\host\\p\\q",
    "http:/host",
    "http:host",
    "HTTPS://[::1]:65535",
    "https://host:65536/",
    "wss://h/s?'\"<>`",
    "ftp://u@h:21/",
    "a:",
    "x://[",
    "http://%41.com/",
    "http://\xef\xbc\x85\xef\xbc\x94\xef\xbc\x91.com/",
    "https://\xe2\x80\x8d.example/",
    "foo://ho|st/",
    "?x#y",
});

// Every base must parse on its own; the test asserts this before fuzzing.
constexpr auto kBases = std::to_array<std::string_view>(
    {"https://lumeto.es/dashboard/a?b#c", "file:///C:/x/y", "sc://h/p/q", "about:blank",
     "http://[::1]:81/", "non-special:/a/b"});

// Fragments for mutate() to insert. Runs of one to four bytes are cut from any position, so
// multi-byte sequences may be split.
constexpr std::string_view kAlphabet =
    "/\\:@?#[].%25%2e%2E0x0Xxn--\t\n\r \x01\x7f\xc3\xa9\xe2\x80\x8d\xef\xbf\xbd"
    "aZ9|^'\"<>`{}";

std::string mutate(std::mt19937& rng, std::string s) {
  // Draws uniformly from 0 to n inclusive. For example, pick(4) gives 0 to 4, so edits ranges from
  // 1 to 5.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int k = 0; k < edits; ++k) {
    // at may equal s.size(), which is a valid insertion point at the end; the cases that read
    // s[at] check for this first.
    const std::size_t at = pick(s.size());
    // pick(5) gives 0 to 5, and the value 5 falls to default.
    switch (pick(5)) {
      case 0:  // insert a random byte
        s.insert(s.begin() + at, static_cast<char>(pick(255)));
        break;
      case 1:  // insert an awkward piece
        s.insert(at, kAlphabet.substr(pick(kAlphabet.size() - 1), 1 + pick(3)));
        break;
      case 2:  // delete a run
        if (!s.empty()) s.erase(at, 1 + pick(3));
        break;
      case 3:  // splice in part of another corpus entry
      {
        std::string_view other = kCorpus[pick(kCorpus.size() - 1)];
        const std::size_t from = pick(other.size());
        // Takes a substring starting at from, with a length from 0 up to the rest of that entry.
        s.insert(at, other.substr(from, pick(other.size() - from)));
        break;
      }
      case 4:  // flip case of a byte
        if (at < s.size()) s[at] = static_cast<char>(s[at] ^ 0x20);
        break;
      default:  // duplicate a run
        // Copies up to seven bytes starting at at and inserts them before at; substr stops at the
        // end of s.
        if (at < s.size()) s.insert(at, s.substr(at, 1 + pick(6)));
        break;
    }
  }
  return s;
}

// The serialised form must parse without a base and give back the same href, host and pathname.
// Serialisation is thus a fixed point after one parse.
void check_round_trip(const std::string& input, const Url& u) {
  const std::string href = u.href();
  auto again = parse(href);
  ASSERT_TRUE(again.ok()) << "href does not parse: " << href << " (input " << input << ")";
  EXPECT_EQ(again->href(), href) << "input " << input;
  EXPECT_EQ(again->host(), u.host()) << "input " << input;
  EXPECT_EQ(again->pathname(), u.pathname()) << "input " << input;
}

TEST(UrlFuzz, MutatedInputsNeverCrashAndRoundTrip) {
  std::vector<Url> bases;
  for (auto b : kBases) {
    auto u = parse(b);
    ASSERT_TRUE(u.ok()) << b;
    bases.push_back(u.value());
  }
  // Fixed seed, so a failing input reproduces on every run.
  std::mt19937 rng(20240611);
  int accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string input;
    // Every tenth iteration uses 0 to 40 random bytes; the others mutate the corpus entries in
    // turn.
    if (i % 10 == 0) {
      // Pure random bytes.
      input.resize(std::uniform_int_distribution<int>(0, 40)(rng));
      for (char& c : input) c = static_cast<char>(rng());
    } else {
      input = mutate(rng, std::string(kCorpus[i % kCorpus.size()]));
    }
    // Every third iteration parses against a base, cycling through the bases in order.
    const Url* base = (i % 3 == 0) ? &bases[(i / 3) % bases.size()] : nullptr;
    auto u = parse(input, base);
    if (!u.ok()) continue;
    ++accepted;
    check_round_trip(input, u.value());
    if (HasFailure()) return;  // one reproducer is enough
  }
  // Guards against a parser that rejects nearly everything and so passes the round-trip check
  // without testing it.
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace lumeto::url
