// Randomised inputs (fixed seed) for the two parsers that read page-controlled data: neither may
// crash, hang or throw, whatever arrives.
#include <gtest/gtest.h>

#include <random>

#include "answer_scripts.hpp"
#include "bridge/message.hpp"
#include "bridge/scheme.hpp"

namespace lumeto::bridge {
namespace {

// Thin wrapper over a seeded Mersenne Twister, so every run replays the same inputs.
class Random {
 public:
  explicit Random(std::uint32_t seed) : rng_(seed) {}
  // below(0) returns 0 instead of taking a modulo by zero.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  std::string pick(const std::vector<std::string>& options) {
    // Requires a non-empty list, since an empty one would still give index 0.
    return options[below(options.size())];
  }

  std::string bytes(std::size_t max_len) {
    // Length from 0 to max_len inclusive; each byte is a truncated random word, so NULs and high
    // bytes occur.
    std::string s(below(max_len + 1), '\0');
    for (auto& c : s) c = static_cast<char>(rng_());
    return s;
  }

  // Mutates a valid text: flips, inserts, deletes and splices.
  std::string mutate(std::string s) {
    // Zero to five edits. A position may equal the size, so inserts can append, while flips and
    // erases skip that end position; erase clamps any length that runs past the end.
    int edits = static_cast<int>(below(6));
    for (int i = 0; i < edits; ++i) {
      std::size_t pos = below(s.size() + 1);
      switch (below(4)) {
        case 0:
          if (pos < s.size()) s[pos] = static_cast<char>(rng_());
          break;
        case 1:
          s.insert(pos, bytes(4));
          break;
        case 2:
          if (pos < s.size()) s.erase(pos, below(8));
          break;
        case 3:
          // Splices in JSON punctuation, percent-escape fragments, invalid byte sequences and
          // out-of-range numbers to push the parsers onto their edge paths.
          s.insert(pos, pick({"{", "}", "[", "]", "\"", "\\", ":", ",", "%", "%F", "\xFF",
                              "\xE2\x80", "null", "1e999", "-0", "\\u0000", "\\ud800"}));
          break;
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

// Includes case variants of the same names alongside an unrelated header.
const std::vector<std::string> kHeaderNames = {
    "Content-Type", "Origin",  "Lumeto-Invoke-Key", "Lumeto-Callback",
    "Lumeto-Error", "X-Other", "content-type",      "ORIGIN"};
// Values span valid and malformed origins, numbers at and past the 32-bit limit, control
// characters and the test invoke key.
const std::vector<std::string> kHeaderValues = {"application/json",
                                                "application/octet-stream",
                                                "text/plain",
                                                "lumeto://localhost",
                                                "https://lumeto.es",
                                                "https://l\xC3\xBCmeto.es:0443/%zz?#",
                                                "lumeto://LOCALHOST:99999",
                                                "http://[::1",
                                                "file:///../x",
                                                "blob:null/1",
                                                "null",
                                                "12",
                                                "4294967295",
                                                "99999999999",
                                                "",
                                                "application/json; x=\"",
                                                "\x7F",
                                                "\t",
                                                "0123456789abcdefghij"};

TEST(BridgeFuzz, ParseBridgeRequestSurvivesAnything) {
  Random r(20240611);
  // Each round builds a request with a random method, a mutated or random path, up to seven
  // headers and a mutated or random body.
  for (int round = 0; round < 20000; ++round) {
    SchemeRequest req;
    req.method = r.pick({"POST", "OPTIONS", "GET", "", "P\0ST"});
    req.path = r.chance(50) ? r.mutate("/plugin%3Aapp%7Cversion") : r.bytes(40);
    std::size_t headers = r.below(8);
    for (std::size_t i = 0; i < headers; ++i) {
      std::string value = r.chance(70) ? r.pick(kHeaderValues) : r.bytes(12);
      if (r.chance(30)) value = r.mutate(value);
      req.headers.emplace_back(r.chance(90) ? r.pick(kHeaderNames) : r.bytes(6), value);
    }
    std::string body = r.chance(60) ? r.mutate(R"({"a":[1,2,{"b":"c"}],"d":null})") : r.bytes(64);
    req.body.assign(body.begin(), body.end());
    // The serialiser the application uses for Origin headers.
    auto parsed = parse_bridge_request(req, whatwg_url_serializer);
    // A failed parse must always carry a non-empty message.
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().empty());
    } else {
      const std::string* origin = find_header(req.headers, "Origin");
      ASSERT_NE(origin, nullptr);
      EXPECT_EQ(parsed->page_url, whatwg_url_serializer(*origin).value_or("?"));
    }
    // Whatever comes back as a scheme response must carry one of three statuses.
    auto outcome = handle_bridge_post(req, r.chance(90), whatwg_url_serializer);
    if (auto* resp = std::get_if<SchemeResponse>(&outcome)) {
      EXPECT_TRUE(resp->status == 200 || resp->status == 405 || resp->status == 500);
    }
  }
}

TEST(BridgeFuzz, ParsePageMessageSurvivesAnything) {
  Random r(77);
  const std::string valid =
      R"({"cmd":"plugin:app|version","callback":1,"error":2,"payload":{"x":[1,"\u00e9"]},)"
      R"("options":{"headers":{"Lumeto-Channel-Id":"3"},"customProtocolIpcBlocked":false},)"
      R"("__invokeKey":"0123456789abcdefghij"})";
  // One queue is shared across every round and is checked for emptiness at the end.
  ChannelQueue queue;
  for (int round = 0; round < 20000; ++round) {
    std::string text = r.chance(80) ? r.mutate(valid) : r.bytes(128);
    auto m = parse_page_message(text);
    if (!m.ok()) {
      // The page's console gets the parser's text, whatever bytes it quotes.
      EXPECT_TRUE(testing::logs_console_error(console_error_script(m.error()), m.error()));
      continue;
    }
    // Whatever parsed also turns into an answer script: one call of the callback the message
    // named for the outcome, carrying the answer's own value.
    BridgeRequest req = to_bridge_request(*m, "https://lumeto.es/");
    // The test relies on a parsed message's body holding JSON; std::get throws otherwise.
    const nlohmann::json& value = std::get<nlohmann::json>(req.body);
    const bool failed = r.chance(50);
    // Half the rounds answer with a failure, which must reach the error id rather than the
    // callback id.
    auto response = failed ? BridgeResponse::fail(value) : BridgeResponse::ok_value(value);
    EXPECT_TRUE(
        testing::runs_callback(message_answer_script(req.command, response, req.callback, req.error,
                                                     m->custom_protocol_ipc_blocked, queue),
                               failed ? req.error : req.callback, value));
  }
  EXPECT_EQ(queue.size(), 0u);  // answers this small are never queued
}

}  // namespace
}  // namespace lumeto::bridge
