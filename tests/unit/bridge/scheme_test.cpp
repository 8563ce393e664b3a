/*
 * Tests the custom-scheme side of the bridge. A request reaches handle_bridge_post, which rejects
 * wrong methods and a missing webview and answers OPTIONS itself. Otherwise parse_bridge_request
 * checks the content type and headers, decode_command_key turns the URL path into a command, and
 * the body is read by content type. The plugin's BridgeResponse then returns through scheme_answer
 * as a SchemeResponse. Each failure case changes one header of a request that otherwise parses,
 * which pins both the exact error text and the order in which the checks run.
 */
#include "bridge/scheme.hpp"

#include <gtest/gtest.h>

#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

// Compared only for equality after parsing; its content has no meaning to the code.
constexpr const char* kKey = "0123456789abcdefghij";

Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Every check passes on this request, so each test below can remove or change just one part; the
// path is the percent-encoded command key.
SchemeRequest full_request() {
  SchemeRequest r;
  r.method = "POST";
  r.path = "/plugin%3Aapp%7Cversion";
  r.headers = {{"Content-Type", "application/json"},
               {"Lumeto-Invoke-Key", kKey},
               {"Origin", "lumeto://localhost"},
               {"Lumeto-Callback", "1234"},
               {"Lumeto-Error", "4294967295"}};
  r.body = bytes("{\"a\":1}");
  return r;
}

// Drops every header whose name matches exactly, then appends the new value at the end, or adds
// nothing when value is nullopt.
void set_header(SchemeRequest& r, const std::string& name, std::optional<std::string> value) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
  if (value) r.headers.emplace_back(name, *value);
}

TEST(ParseBridgeRequest, FailureTextsInOrder) {
  struct Case {
    const char* header;  // header to change; nullptr for the body
    std::optional<std::string> value;
    const char* body;
    const char* expected;
  };
  // Holds non-ASCII bytes, which the header checks reject as "must be a string", so header values
  // must be ASCII.
  const std::string bad_ascii = "caf\xC3\xA9";
  // The callback and error ids must be unsigned 32-bit decimals: "4294967296" is one past the
  // largest and fails, as do "-1", letters and the empty string. A type that parses but is neither
  // JSON nor raw bytes gets its own message with the essence lowercased and parameters dropped.
  const Case cases[] = {
      {"Content-Type", "not a type", nullptr, "unknown content type"},
      {"Content-Type", "text/", nullptr, "unknown content type"},
      // Content type is judged before any header; an invalid one wins over a missing key.
      {"Lumeto-Invoke-Key", std::nullopt, nullptr, "missing Lumeto-Invoke-Key header"},
      {"Lumeto-Invoke-Key", bad_ascii, nullptr, "Lumeto-Invoke-Key header value must be a string"},
      {"Origin", std::nullopt, nullptr, "missing Origin header"},
      {"Origin", bad_ascii, nullptr, "Origin header value must be a string"},
      {"Origin", "null", nullptr, "Origin header is not a valid URL"},
      {"Origin", "1http://x", nullptr, "Origin header is not a valid URL"},
      {"Lumeto-Callback", std::nullopt, nullptr, "missing Lumeto-Callback header"},
      {"Lumeto-Callback", bad_ascii, nullptr, "Lumeto-Callback header value must be a string"},
      {"Lumeto-Callback", "12a", nullptr, "Lumeto-Callback header value must be a numeric string"},
      {"Lumeto-Callback", "4294967296", nullptr,
       "Lumeto-Callback header value must be a numeric string"},
      {"Lumeto-Callback", "-1", nullptr, "Lumeto-Callback header value must be a numeric string"},
      {"Lumeto-Callback", "", nullptr, "Lumeto-Callback header value must be a numeric string"},
      {"Lumeto-Error", std::nullopt, nullptr, "missing Lumeto-Error header"},
      {"Lumeto-Error", bad_ascii, nullptr, "Lumeto-Error header value must be a string"},
      {"Lumeto-Error", "x", nullptr, "Lumeto-Error header value must be a numeric string"},
      {"Content-Type", "text/xml", nullptr, "content type text/xml is not implemented"},
      {"Content-Type", "Text/Plain; charset=utf-8", nullptr,
       "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    SchemeRequest r = full_request();
    set_header(r, c.header, c.value);
    auto parsed = parse_bridge_request(r);
    ASSERT_FALSE(parsed.ok()) << c.expected;
    EXPECT_EQ(parsed.error(), c.expected);
  }
  // Each failure stops the parse: a missing key is reported before a missing Origin.
  SchemeRequest r = full_request();
  set_header(r, "Lumeto-Invoke-Key", std::nullopt);
  set_header(r, "Origin", std::nullopt);
  EXPECT_EQ(parse_bridge_request(r).error(), "missing Lumeto-Invoke-Key header");
  // A bad content type is reported before the missing key.
  set_header(r, "Content-Type", "///");
  EXPECT_EQ(parse_bridge_request(r).error(), "unknown content type");
  // A malformed JSON body gives the parser's message.
  r = full_request();
  r.body = bytes("{\"a\":");
  auto bad_json = parse_bridge_request(r);
  ASSERT_FALSE(bad_json.ok());
  // The text comes from the JSON library's parse exception, so only its "parse error" part is
  // checked.
  EXPECT_NE(bad_json.error().find("parse error"), std::string::npos) << bad_json.error();
}

TEST(ParseBridgeRequest, ReadsEveryPart) {
  SchemeRequest r = full_request();
  r.path = "/plugin%3Aapp%7Cwith%20space";
  auto parsed = parse_bridge_request(r);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The command is the percent-decoded path without its leading slash.
  EXPECT_EQ(parsed->command, "plugin:app|with space");
  EXPECT_EQ(parsed->callback, 1234u);
  // 4294967295 is the largest id accepted.
  EXPECT_EQ(parsed->error, 4294967295u);
  EXPECT_EQ(parsed->invoke_key, kKey);
  EXPECT_EQ(parsed->page_url, "lumeto://localhost");
  EXPECT_EQ(std::get<nlohmann::json>(parsed->body), nlohmann::json({{"a", 1}}));
  // All request headers are passed on unchanged, including those already read into their own
  // fields.
  EXPECT_EQ(parsed->headers, r.headers);
}

TEST(ParseBridgeRequest, BodiesByContentType) {
  SchemeRequest r = full_request();
  r.body.clear();
  // An empty body under a JSON type becomes an empty object, not a parse error.
  auto empty_json = parse_bridge_request(r);
  ASSERT_TRUE(empty_json.ok());
  EXPECT_EQ(std::get<nlohmann::json>(empty_json->body), nlohmann::json::object());

  r.body = {0, 1, 255};
  // The body is kept as raw bytes for an octet-stream type, for no Content-Type at all, and for a
  // JSON type with a trailing control byte.
  for (std::optional<std::string> type :
       {std::optional<std::string>("application/octet-stream"), std::optional<std::string>(),
        std::optional<std::string>("application/json\x01")}) {
    set_header(r, "Content-Type", type);
    auto raw = parse_bridge_request(r);
    ASSERT_TRUE(raw.ok()) << raw.error();
    EXPECT_EQ(std::get<Bytes>(raw->body), (Bytes{0, 1, 255}));
  }
  // Parameters after the essence still select JSON parsing.
  set_header(r, "Content-Type", "application/json; charset=utf-8");
  r.body = bytes("[1,2]");
  EXPECT_EQ(std::get<nlohmann::json>(parse_bridge_request(r)->body), nlohmann::json({1, 2}));
}

TEST(DecodeCommandKey, PercentDecodingAndInvalidUtf8) {
  // The leading slash is dropped and each complete %XX escape decoded; malformed escapes stay as
  // text. Invalid UTF-8 in the result becomes U+FFFD for each maximal invalid part, so a truncated
  // three-byte sequence gives one, while an encoded surrogate gives three.
  EXPECT_EQ(decode_command_key("/plugin%3Aapp%7Cversion"), "plugin:app|version");
  EXPECT_EQ(decode_command_key("/a%20b"), "a b");
  EXPECT_EQ(decode_command_key("/%zz%4"), "%zz%4");
  EXPECT_EQ(decode_command_key("/%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(decode_command_key("/%FFx"), "\xEF\xBF\xBDx");
  EXPECT_EQ(decode_command_key("/%E2%82"), "\xEF\xBF\xBD");  // truncated sequence: one U+FFFD
  EXPECT_EQ(decode_command_key("/%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decode_command_key(""), "");
}

TEST(ParseMimeType, Table) {
  struct Case {
    const char* input;
    const char* essence;  // nullptr: failure
  };
  // The essence is type/subtype lowercased with surrounding whitespace trimmed, and everything
  // after the first unquoted ';' is cut. A missing type or subtype, a space or '(' inside a token,
  // or empty input yields nothing.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"  Application/JSON ; charset=UTF-8", "application/json"},
      {"text/plain;a=\"b;c\"", "text/plain"},
      {"text/plain;;;", "text/plain"},
      {"text", nullptr},
      {"/json", nullptr},
      {"text/", nullptr},
      {"te xt/plain", nullptr},
      {"text/pl(ain", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto m = parse_mime_type(c.input);
    if (c.essence == nullptr) {
      EXPECT_FALSE(m.has_value()) << c.input;
    } else {
      ASSERT_TRUE(m.has_value()) << c.input;
      EXPECT_EQ(m->essence(), c.essence);
    }
  }
  // Parameter names are lowercased and quoted values unescaped; the first value for a name wins,
  // and a parameter whose name is invalid is dropped, so one parameter is left.
  auto m = parse_mime_type("text/plain; Charset=\"ut\\\"f\"; charset=x; bad name=1");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->parameters.size(), 1u);
  EXPECT_EQ(m->parameters[0], (std::pair<std::string, std::string>{"charset", "ut\"f"}));
}

const std::string* header(const SchemeResponse& r, const char* name) {
  return find_header(r.headers, name);
}

// Every bridge reply from these tests, success or failure, carries these two CORS headers.
void expect_cors(const SchemeResponse& r) {
  ASSERT_NE(header(r, "Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*header(r, "Access-Control-Allow-Origin"), "*");
  ASSERT_NE(header(r, "Access-Control-Expose-Headers"), nullptr);
  EXPECT_EQ(*header(r, "Access-Control-Expose-Headers"), "Lumeto-Response");
}

TEST(HandleBridgePost, ImmediateAnswers) {
  struct Case {
    const char* method;
    bool webview;
    bool drop_origin;
    int status;
    const char* body;
  };
  // Methods are compared case-sensitively, so "post" is refused. A missing webview fails with 500
  // before the request is parsed, and a parse failure also gives 500 with its message as plain
  // text.
  const Case cases[] = {
      {"GET", true, false, 405, "only POST and OPTIONS are allowed"},
      {"post", true, false, 405, "only POST and OPTIONS are allowed"},
      {"POST", false, false, 500, "failed to acquire webview reference"},
      {"POST", true, true, 500, "missing Origin header"},
  };
  for (const auto& c : cases) {
    SchemeRequest r = full_request();
    r.method = c.method;
    if (c.drop_origin) set_header(r, "Origin", std::nullopt);
    auto out = handle_bridge_post(r, c.webview);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(out)) << c.body;
    const auto& resp = std::get<SchemeResponse>(out);
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(text(resp.body), c.body);
    ASSERT_NE(header(resp, "Content-Type"), nullptr);
    EXPECT_EQ(*header(resp, "Content-Type"), "text/plain");
    expect_cors(resp);
  }

  // OPTIONS is answered as a preflight even without a webview or any headers.
  SchemeRequest options;
  options.method = "OPTIONS";
  auto pre = handle_bridge_post(options, false);
  const auto& resp = std::get<SchemeResponse>(pre);
  EXPECT_EQ(resp.status, 200);
  EXPECT_TRUE(resp.body.empty());
  ASSERT_NE(header(resp, "Access-Control-Allow-Headers"), nullptr);
  EXPECT_EQ(*header(resp, "Access-Control-Allow-Headers"), "*");
  // Exposed too, so that pages can read it.
  EXPECT_EQ(*header(resp, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*header(resp, "Access-Control-Expose-Headers"),
            "Lumeto-Response, Access-Control-Allow-Headers");

  // A request that passes every check comes back as a BridgeRequest for dispatch instead of an
  // immediate response.
  auto dispatched = handle_bridge_post(full_request(), true);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(dispatched));
  EXPECT_EQ(std::get<BridgeRequest>(dispatched).command, "plugin:app|version");
}

TEST(SchemeAnswer, ShapeByResponseKind) {
  struct Case {
    BridgeResponse response;
    const char* status;
    const char* type;
    std::string body;
  };
  // The HTTP status stays 200 in every case; success or failure travels in the Lumeto-Response
  // header. Values are serialized as JSON, so a failure message arrives quoted, while byte answers
  // pass through as octet-stream.
  const Case cases[] = {
      {BridgeResponse::ok_value("0.2.0"), "ok", "application/json", "\"0.2.0\""},
      {BridgeResponse::ok_bytes({0, 255}), "ok", "application/octet-stream",
       std::string("\0\xFF", 2)},
      {BridgeResponse::fail("Command plugin:app|version not allowed by ACL"), "error",
       "application/json", "\"Command plugin:app|version not allowed by ACL\""},
      {BridgeResponse::fail(nlohmann::json{{"code", 1}}), "error", "application/json",
       "{\"code\":1}"},
  };
  for (const auto& c : cases) {
    SchemeResponse r = scheme_answer(c.response);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(*header(r, "Lumeto-Response"), c.status);
    EXPECT_EQ(*header(r, "Content-Type"), c.type);
    EXPECT_EQ(text(r.body), c.body);
    expect_cors(r);
  }
  // A failure value that cannot be written as JSON carries the writer's error instead.
  SchemeResponse r = scheme_answer(BridgeResponse::fail(nlohmann::json("bad \xFF utf8")));
  // The body is still valid JSON: a string holding the serializer's message, which mentions UTF-8.
  auto value = nlohmann::json::parse(text(r.body));
  ASSERT_TRUE(value.is_string());
  EXPECT_NE(value.get<std::string>().find("UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace lumeto::bridge
