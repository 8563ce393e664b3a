/*
 * Tests how local requests become responses. guess_mime_type picks a type from the body's leading
 * bytes and the name's extension. resolve_local_asset percent-decodes a path and tries a chain of
 * keys that ends at index.html, and answer_local_request wraps the result with status, CORS origin
 * and content type after taking the path from a full URI. Smaller helpers for origins, UTF-8
 * repair, percent decoding and request text checks are tested alongside.
 */
#include "content/local_asset.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_bundle.hpp"

namespace lumeto::content {
namespace {

using testing::brotli_compress;
using testing::bytes_of;
using testing::TestBundle;

// Starts with the PNG file signature, followed by filler bytes.
constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n....";
constexpr std::string_view kHtml = "<!doctype html>\n<p>hola</p>\n";
// The UTF-8 encoding of U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(GuessMimeType, SignatureThenExtension) {
  struct Case {
    std::string_view body;
    std::string_view name;
    std::string_view type;
  };
  // A name ending in ".svg" wins over any content; otherwise a known body signature (PNG, GIF,
  // HTML, XML) wins; otherwise the case-sensitive extension after the last dot decides, and an
  // unknown or missing extension falls back to text/html. HTML is found after leading whitespace
  // and in any letter case, and an empty body still uses the extension.
  const Case cases[] = {
      {kPng, "logo-white.png", "image/png"},
      {kPng, "picture.css", "image/png"},  // the signature wins over the extension
      {kHtml, "theme.css", "text/html"},
      {"   \n<HTML>", "notes.txt", "text/html"},
      {kPng, "picture.svg", "image/svg+xml"},  // ".svg" names skip the signature
      {kHtml, "icon.svg", "image/svg+xml"},
      {kPng, ".svg", "image/svg+xml"},
      {kPng, "svg", "image/png"},  // shorter than four bytes: signature first
      {"body { }", "theme.css", "text/css"},
      {"x", "a.less", "text/css"},
      {"x", "a.sass", "text/css"},
      {"x", "a.styl", "text/css"},
      {"a,b", "table.csv", "text/csv"},
      {"x", "favicon.ico", "image/vnd.microsoft.icon"},
      {"x", "app.js", "text/javascript"},
      {"x", "app.mjs", "text/javascript"},
      {"{}", "data.json", "application/json"},
      {"{}", "data.jsonld", "application/ld+json"},
      {"x", "clip.mp4", "video/mp4"},
      {"x", "letter.rtf", "application/rtf"},
      {"x", "blob.bin", "application/octet-stream"},
      {"plain words", "readme.txt", "text/plain"},
      {"x", "css", "text/css"},  // no dot: the whole name is the extension
      {"x", "archive.tar.json", "application/json"},
      {"x", "theme.CSS", "text/html"},  // case-sensitive
      {"x", "trailing.", "text/html"},
      {"x", "no-extension", "text/html"},
      {"x", "", "text/html"},
      {"", "empty.js", "text/javascript"},
      {"GIF89a....", "anim.js", "image/gif"},
      {"<?xml version=\"1.0\"?>", "feed.json", "text/xml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guess_mime_type(bytes_of(c.body), c.name), c.type)
        << "name \"" << c.name << "\", body \"" << c.body << "\"";
  }
}

class ResolveLocalAsset : public ::testing::Test {
 protected:
  // The non-ASCII key and the key named by the replacement character let percent-decoded and
  // repaired paths be matched; raw.bin holds invalid UTF-8 that must stay as it is.
  TestBundle bundle_{{
      {"/index.html", brotli_compress(bytes_of(kHtml))},
      {"/logo-white.png", brotli_compress(bytes_of(kPng))},
      {"/docs.html", brotli_compress(bytes_of("<p>docs</p>"))},
      {"/guide/index.html", brotli_compress(bytes_of("<p>guide</p>"))},
      {"/\xE2\x80\xA6.txt", brotli_compress(bytes_of("ellipsis"))},
      {"/\xEF\xBF\xBD.txt", brotli_compress(bytes_of("replaced"))},
      {"/raw.bin", brotli_compress(bytes_of("a\xFF"
                                            "b"))},
  }};
  AssetBundle assets_ = bundle_.bundle();
};

TEST_F(ResolveLocalAsset, FollowsTheFallbackChain) {
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
  };
  // An empty path or "/" means index.html. Otherwise the path is percent-decoded in either hex
  // case, invalid UTF-8 is replaced, and one trailing slash is dropped. The name is tried as is,
  // with ".html" and with "/index.html". If all fail, the page is served, typed from the page's
  // bytes and the requested name, so "/logo-white.png//" keeps one slash, misses, and gets the
  // page.
  const Case cases[] = {
      {"", kHtml, "text/html"},
      {"/", kHtml, "text/html"},
      {"/index.html", kHtml, "text/html"},
      {"/docs", "<p>docs</p>", "text/html"},     // name + ".html"
      {"/guide", "<p>guide</p>", "text/html"},   // name + "/index.html"
      {"/guide/", "<p>guide</p>", "text/html"},  // one trailing slash dropped
      {"/logo-white.png", kPng, "image/png"},
      {"logo-white.png", kPng, "image/png"},
      {"/logo-white.png/", kPng, "image/png"},
      {"/logo%2Dwhite.png", kPng, "image/png"},
      {"/logo%2dwhite.png", kPng, "image/png"},
      {"//logo-white.png", kPng, "image/png"},    // one slash removed, key kept
      {"/logo-white.png//", kHtml, "text/html"},  // only one trailing slash dropped
      {"/%E2%80%A6.txt", "ellipsis", "text/plain"},
      {"/%FF.txt", "replaced", "text/plain"},    // invalid UTF-8 becomes U+FFFD
      {"/missing.css", kHtml, "text/html"},      // the page's signature wins
      {"/missing.svg", kHtml, "image/svg+xml"},  // the request name decides
      {"/sub/missing.png", kHtml, "text/html"},
      {"/Logo-White.png", kHtml, "text/html"},
      {"/%zz", kHtml, "text/html"},
      {"/raw.bin",
       "a\xFF"
       "b",
       "application/octet-stream"},  // only pages are repaired
  };
  for (const Case& c : cases) {
    const Result<LocalAsset> asset = resolve_local_asset(assets_, c.path);
    ASSERT_TRUE(asset.ok()) << c.path;
    EXPECT_EQ(text_of(asset->body), c.body) << c.path;
    EXPECT_EQ(asset->mime_type, c.type) << c.path;
  }
}

TEST(ResolveLocalAssetRepair, PagesWithInvalidUtf8AreRepaired) {
  // Each invalid part becomes one U+FFFD: a lead byte followed by "(", a lone byte that can never
  // start a sequence, and a truncated sequence at the end; the valid two-byte sequence in
  // fine.html is kept.
  TestBundle bundle({{"/index.html", brotli_compress(bytes_of("<p>\xC3(\xFF</p>\xE2\x82"))},
                     {"/fine.html", brotli_compress(bytes_of("<p>\xC3\xA9</p>"))}});
  const auto page = resolve_local_asset(bundle.bundle(), "/index.html");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(text_of(page->body), "<p>" + std::string(kReplacement) + "(" +
                                     std::string(kReplacement) + "</p>" +
                                     std::string(kReplacement));
  const auto fine = resolve_local_asset(bundle.bundle(), "/fine");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(text_of(fine->body), "<p>\xC3\xA9</p>");
}

TEST(ResolveLocalAssetMissing, FailsWithTheRequestName) {
  TestBundle bundle({{"/other.txt", brotli_compress(bytes_of("x"))},
                     {"/broken.html", bytes_of("not a brotli stream")}});
  // The message names the decoded request with one leading slash removed, or "index.html" for an
  // empty request, which fails here because the bundle has no page. An entry whose stream does not
  // decode is reported like a missing one.
  const struct {
    std::string_view path;
    std::string_view message;
  } cases[] = {
      {"", "asset not found: index.html"},      {"/", "asset not found: index.html"},
      {"/nothing", "asset not found: nothing"}, {"//deep/x.png", "asset not found: /deep/x.png"},
      {"/broken", "asset not found: broken"},  // an undecodable entry counts as missing
      {"/%C3%A9", "asset not found: \xC3\xA9"},
  };
  for (const auto& c : cases) {
    const Result<LocalAsset> asset = resolve_local_asset(bundle.bundle(), c.path);
    ASSERT_FALSE(asset.ok()) << c.path;
    EXPECT_EQ(asset.error(), c.message) << c.path;
  }
}

constexpr std::string_view kOrigin = "https://lumeto.es";

TEST(AnswerLocalRequest, ServesTheBuiltInFiles) {
  const AssetBundle assets = builtin_assets();
  const auto page = *find_asset(assets, "/index.html");
  const auto logo = *find_asset(assets, "/logo-white.png");
  struct Case {
    std::string_view uri;
    bool logo;
    std::string_view type;
  };
  // Only the app's scheme with host exactly "localhost", in lowercase, supplies a path; any other
  // URI counts as an empty path and gets the page. The query and the fragment are dropped, and a
  // '#' ends the path even before a '?'.
  const Case cases[] = {
      {"lumeto://localhost/", false, "text/html"},
      {"lumeto://localhost", false, "text/html"},
      {"lumeto://localhost/index.html", false, "text/html"},
      {"lumeto://localhost/index", false, "text/html"},
      {"lumeto://localhost/logo-white.png", true, "image/png"},
      {"lumeto://localhost/logo-white.png?v=2#top", true, "image/png"},
      {"lumeto://localhost/logo-white.png#frag?not-a-query", true, "image/png"},
      {"lumeto://localhost/logo-white.png/", true, "image/png"},
      {"lumeto://localhost/logo-white.png/?v=1", true, "image/png"},
      {"lumeto://localhost/logo%2Dwhite.png", true, "image/png"},
      {"lumeto://localhost//logo-white.png", true, "image/png"},
      {"lumeto://localhost/theme.css", false, "text/html"},
      {"lumeto://localhost/missing.svg", false, "image/svg+xml"},
      {"lumeto://localhost/sub/logo-white.png", false, "text/html"},
      {"lumeto://example.com/logo-white.png", false, "text/html"},  // foreign host: empty path
      {"LUMETO://LOCALHOST/logo-white.png", false, "text/html"},
      {"lumeto://localhost.example/logo-white.png", false, "text/html"},
      {"https://lumeto.es/logo-white.png", false, "text/html"},
      {"", false, "text/html"},
  };
  for (const Case& c : cases) {
    const LocalResponse r = answer_local_request(assets, c.uri, kOrigin);
    EXPECT_EQ(r.status, 200) << c.uri;
    const HeaderList expected{{"Access-Control-Allow-Origin", std::string(kOrigin)},
                              {"Content-Type", std::string(c.type)}};
    EXPECT_EQ(r.headers, expected) << c.uri;
    EXPECT_EQ(r.body, c.logo ? logo : page) << c.uri;
  }
}

TEST(AnswerLocalRequest, MissingPageGives500WithTheErrorText) {
  TestBundle bundle({{"/only.txt", brotli_compress(bytes_of("x"))}});
  // With no page to fall back on, the answer is 500 with the error as plain text; the query is
  // dropped from the name in the message.
  const LocalResponse r =
      answer_local_request(bundle.bundle(), "lumeto://localhost/app/view?x=1", "null");
  EXPECT_EQ(r.status, 500);
  const HeaderList expected{{"Content-Type", "text/plain"},
                            {"Access-Control-Allow-Origin", "null"}};
  EXPECT_EQ(r.headers, expected);
  EXPECT_EQ(text_of(r.body), "asset not found: app/view");
}

TEST(PageOrigin, FromTheStartAddress) {
  EXPECT_EQ(page_origin("https", "lumeto.es", std::nullopt), "https://lumeto.es");
  EXPECT_EQ(page_origin("http", "127.0.0.1", 8080), "http://127.0.0.1:8080");
  EXPECT_EQ(page_origin("https", "[::1]", 8443), "https://[::1]:8443");
  EXPECT_EQ(page_origin("data", std::nullopt, std::nullopt), "null");
  EXPECT_EQ(page_origin("data", "ignored", std::nullopt), "null");
  EXPECT_EQ(page_origin("about", std::nullopt, std::nullopt), "null");
}

TEST(ToValidUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::string r(kReplacement);
  // A truncated but valid prefix becomes one U+FFFD, while each byte that cannot start or continue
  // a sequence where it stands becomes its own U+FFFD, as in overlong forms, surrogates and values
  // above U+10FFFF.
  const std::pair<std::string_view, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"\x80", r},
      {"a\xC3", "a" + r},
      {"\xE2\x82", r},
      {"\xE2\x82x", r + "x"},
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},                  // overlong lead byte, then a lone continuation
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5x", r + "x"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(to_valid_utf8(input), expected);
  }
}

TEST(PercentDecodeBytes, DecodesOnlyCompleteEscapes) {
  // Only '%' followed by two hex digits, in either case, is decoded; any other '%' is kept and
  // scanning goes on at the next character, so "%%41" gives "%A".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%41%2d%2D", "A--"}, {"a%20b", "a b"}, {"%", "%"},       {"%4", "%4"},
      {"%G1", "%G1"},       {"%%41", "%A"},   {"100%", "100%"}, {"%e2%80%a6", "\xE2\x80\xA6"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode_bytes(input), expected) << input;
  }
}

TEST(RequestRecord, UriAndHeaderTextChecks) {
  // A URI must be non-empty and use printable ASCII only, with no space, DEL or raw non-ASCII
  // byte, though percent escapes are allowed. Header names may not be empty or hold spaces, and
  // values may hold tabs but not CR or LF.
  EXPECT_TRUE(is_valid_request_uri("lumeto://localhost/index.html?x=%20"));
  EXPECT_FALSE(is_valid_request_uri(""));
  EXPECT_FALSE(is_valid_request_uri("lumeto://localhost/a b"));
  EXPECT_FALSE(is_valid_request_uri("lumeto://localhost/\x7F"));
  EXPECT_FALSE(is_valid_request_uri("lumeto://localhost/\xC3\xA9"));
  EXPECT_TRUE(is_valid_header_name("Content-Type"));
  EXPECT_FALSE(is_valid_header_name("Bad Name"));
  EXPECT_FALSE(is_valid_header_name(""));
  EXPECT_TRUE(is_valid_header_value("text/html; charset=utf-8\t"));
  EXPECT_FALSE(is_valid_header_value("a\r\nb"));
}

}  // namespace
}  // namespace lumeto::content
