/*
 * Checks the page-message side of the bridge. parse_page_message reads the JSON text a page posts,
 * and to_bridge_request adds the page URL to it. message_key_matches and message_ids read the key
 * and ids from a fixed prefix without a full parse. message_answer_script renders an answer as
 * script text that calls the page's runCallback; large answers go into a ChannelQueue, and the
 * script then fetches them through the channel plugin, with the size thresholds pinned to the
 * byte. The escaping helpers for script string literals and console errors are checked directly.
 */
#include "bridge/message.hpp"

#include <gtest/gtest.h>

namespace lumeto::bridge {
namespace {

// Prefix of every answer script that calls back into the page's bridge.
const std::string kRun = "window.__LUMETO_BRIDGE__.runCallback(";

// Expected text of a callback call: the id, a comma and space, then the value verbatim.
std::string run_call(std::uint32_t id, const std::string& value) {
  return kRun + std::to_string(id) + ", " + value + ")";
}

// A JSON array text of exactly `size` bytes.
std::string json_array_of_size(std::size_t size) {
  // Two bytes open and two close, so size must be at least 4; size 8, for example, gives four x
  // characters between them.
  std::string s = "[\"";
  s.append(size - 4, 'x');
  s += "\"]";
  return s;
}

TEST(ParsePageMessage, ReadsAFullMessage) {
  // Covers the largest 32-bit error id, a numeric header value and the blocked flag set to true.
  auto m = parse_page_message(
      R"({"cmd":"plugin:app|version","callback":1,"error":4294967295,"payload":{"a":[1]},)"
      R"("options":{"headers":{"Lumeto-Channel-Id":"7","n":3},"customProtocolIpcBlocked":true},)"
      R"("__invokeKey":"k"})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->cmd, "plugin:app|version");
  EXPECT_EQ(m->callback, 1u);
  EXPECT_EQ(m->error, 4294967295u);
  EXPECT_EQ(m->payload, nlohmann::json({{"a", {1}}}));
  // The numeric header value 3 is kept as its text.
  EXPECT_EQ(m->headers, (HeaderMap{{"Lumeto-Channel-Id", "7"}, {"n", "3"}}));
  EXPECT_TRUE(m->custom_protocol_ipc_blocked);
  EXPECT_EQ(m->invoke_key, "k");

  // The payload becomes the request body unchanged, alongside the given page URL.
  BridgeRequest r = to_bridge_request(*m, "https://lumeto.es/");
  EXPECT_EQ(r.page_url, "https://lumeto.es/");
  EXPECT_EQ(r.command, "plugin:app|version");
  EXPECT_EQ(std::get<nlohmann::json>(r.body), nlohmann::json({{"a", {1}}}));
}

TEST(ParsePageMessage, MinimalMessageDefaults) {
  // Payload and options may be absent; they default to an empty object, no headers and not
  // blocked.
  auto m = parse_page_message(R"({"cmd":"x","callback":0,"error":0,"__invokeKey":""})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->payload, nlohmann::json::object());
  EXPECT_TRUE(m->headers.empty());
  EXPECT_FALSE(m->custom_protocol_ipc_blocked);
}

TEST(ParsePageMessage, Rejections) {
  // Non-objects; each required field missing or of the wrong type; ids outside 0 to 4294967295 or
  // not integers; and options, headers or a header value of the wrong shape. A numeric header
  // value is accepted above, but an object value is not.
  const char* bad[] = {
      "",
      "not json",
      "[1,2]",
      R"({"callback":0,"error":0,"__invokeKey":"k"})",
      R"({"cmd":1,"callback":0,"error":0,"__invokeKey":"k"})",
      R"({"cmd":"x","error":0,"__invokeKey":"k"})",
      R"({"cmd":"x","callback":-1,"error":0,"__invokeKey":"k"})",
      R"({"cmd":"x","callback":4294967296,"error":0,"__invokeKey":"k"})",
      R"({"cmd":"x","callback":1.5,"error":0,"__invokeKey":"k"})",
      R"({"cmd":"x","callback":0,"error":"0","__invokeKey":"k"})",
      R"({"cmd":"x","callback":0,"error":0})",
      R"({"cmd":"x","callback":0,"error":0,"__invokeKey":5})",
      R"({"cmd":"x","callback":0,"error":0,"__invokeKey":"k","options":3})",
      R"({"cmd":"x","callback":0,"error":0,"__invokeKey":"k","options":{"headers":[]}})",
      R"({"cmd":"x","callback":0,"error":0,"__invokeKey":"k","options":{"headers":{"a":{}}}})",
      R"({"cmd":"x","callback":0,"error":0,"__invokeKey":"k","options":{"customProtocolIpcBlocked":1}})",
  };
  for (const char* text : bad) {
    auto m = parse_page_message(text);
    EXPECT_FALSE(m.ok()) << text;
    if (!m.ok()) {
      EXPECT_FALSE(m.error().empty());
    }
  }
}

TEST(MessageKeyMatches, OnlyTheKeyAsTheFirstField) {
  // The match is textual on the raw message: the key must be the first member, with no space after
  // the brace, written as a string of exactly the expected length.
  const std::string key = "0123456789abcdefghij";
  EXPECT_TRUE(message_key_matches(R"({"__invokeKey":"0123456789abcdefghij","cmd":"x"})", key));
  for (const char* text : {
           R"({"cmd":"x","__invokeKey":"0123456789abcdefghij"})",   // not first
           R"({"__invokeKey":"0123456789abcdefghiJ","cmd":"x"})",   // last character differs
           R"({"__invokeKey":"0123456789abcdefghi","cmd":"x"})",    // shorter
           R"({"__invokeKey":"0123456789abcdefghijk","cmd":"x"})",  // longer
           R"({"__invokeKey":0123456789,"cmd":"x"})",
           R"({ "__invokeKey":"0123456789abcdefghij"})",
           R"({"__invokeKey":"0123456789abcdefghij)",
           "",
       }) {
    EXPECT_FALSE(message_key_matches(text, key)) << text;
  }
}

TEST(MessageIds, ReadFromTheBoundedPrefixAfterTheKey) {
  // Length of the invoke key, which fixes where the id prefix starts.
  const std::size_t key = 20;
  const std::string head = R"({"__invokeKey":"0123456789abcdefghij",)";
  struct Case {
    std::string rest;
    // nullopt whenever the ids cannot be read from the prefix.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ids;
  } cases[] = {
      {R"("callback":7,"error":8,"cmd":"x"})", std::pair{7u, 8u}},
      {R"("callback":4294967295,"error":0})", std::pair{4294967295u, 0u}},
      // Whatever follows is not read: a body the host refuses unparsed still has its ids.
      {R"("callback":1,"error":2,"cmd":)" + std::string(100000, '['), std::pair{1u, 2u}},
      {R"("callback":4294967296,"error":1,"cmd":"x"})", std::nullopt},   // not 32-bit
      {R"("callback":00000000001,"error":1,"cmd":"x"})", std::nullopt},  // eleven digits
      {R"("callback":-1,"error":1,"cmd":"x"})", std::nullopt},
      {R"("callback":1.5,"error":1,"cmd":"x"})", std::nullopt},
      {R"("cmd":"x","callback":1,"error":2})", std::nullopt},  // ids not right after the key
      {R"("error":2,"callback":1,"cmd":"x"})", std::nullopt},
      {R"("callback":1,"error":)", std::nullopt},
      {R"("callback":"1","error":2,"cmd":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    // The caller has checked the key; the prefix before the comma is the key field.
    const std::string text = head.substr(0, head.size() - 1) + "," + c.rest;
    // The ids must come right after the key, callback first, as plain unsigned integers of at most
    // ten digits that fit in 32 bits.
    auto ids = message_ids(text, key);
    ASSERT_EQ(ids.has_value(), c.ids.has_value()) << c.rest.substr(0, 60);
    if (ids) {
      EXPECT_EQ(ids->callback, c.ids->first);
      EXPECT_EQ(ids->error, c.ids->second);
    }
  }
  // A text shorter than the key prefix yields no ids.
  EXPECT_FALSE(message_ids("{", key).has_value());
}

TEST(ErrorCallbackScript, RunsTheErrorCallbackWithTheQuotedText) {
  // The error id is used, and the text becomes a quoted literal with its inner quotes escaped.
  EXPECT_EQ(error_callback_script(9, "too \"big\""),
            "window.__LUMETO_BRIDGE__.runCallback(9, \"too \\\"big\\\"\")");
}

TEST(ConsoleErrorScript, QuotesTheText) {
  // Besides quotes and the newline, the less-than sign becomes a unicode escape, so a closing
  // script tag cannot appear in the output.
  EXPECT_EQ(console_error_script("a \"b\"\n</script>"),
            "console.error(\"a \\\"b\\\"\\n\\u003c/script>\")");
}

struct DeliveryCase {
  const char* name;
  BridgeResponse response;
  bool blocked;
  const char* command;
  // Only a queued answer stores an entry; the script then fetches it instead of carrying the
  // value.
  bool queued;           // went into the channel queue
  std::string expected;  // the whole script when not queued
};

TEST(MessageAnswerScript, ChannelDeliveryThresholds) {
  // Without the blocked flag, JSON of 8192 bytes or more and raw bytes of 1024 or more are queued.
  // With the flag nothing is queued: JSON up to 10240 bytes is inlined, longer JSON goes through
  // JSON.parse of a string literal, and raw bytes become a plain number array. The fetch command's
  // own answer likewise uses JSON.parse once it is past 10240 bytes.
  const std::string small_obj = json_array_of_size(8191);
  const std::string big_obj = json_array_of_size(8192);
  const std::string inline_max = json_array_of_size(10240);
  const std::string inline_over = json_array_of_size(10241);
  const Bytes raw_1023(1023, 7);
  const Bytes raw_1024(1024, 7);
  auto array_text = [](const Bytes& b) {
    std::string s = "[";
    for (std::size_t i = 0; i < b.size(); ++i) s += (i ? ",7" : "7");
    return s + "]";
  };
  // A 20002-byte string value is inlined even though it is past every threshold, so only
  // structured JSON is channelled.
  const std::string long_string = "\"" + std::string(20000, 'y') + "\"";
  const char* kApp = "plugin:app|x";
  const char* kFetch = "plugin:__channel__|fetch";

  const DeliveryCase cases[] = {
      {"json 8191 evaluated", BridgeResponse::ok_json(small_obj), false, kApp, false,
       run_call(5, small_obj)},
      {"json 8192 queued", BridgeResponse::ok_json(big_obj), false, kApp, true, ""},
      {"raw 1023 evaluated", BridgeResponse::ok_bytes(raw_1023), false, kApp, false,
       run_call(5, "new Uint8Array(" + array_text(raw_1023) + ").buffer")},
      {"raw 1024 queued", BridgeResponse::ok_bytes(raw_1024), false, kApp, true, ""},
      {"blocked: json 10240 inline", BridgeResponse::ok_json(inline_max), true, kApp, false,
       run_call(5, inline_max)},
      {"blocked: json 10241 via JSON.parse", BridgeResponse::ok_json(inline_over), true, kApp,
       false, run_call(5, "JSON.parse(" + js_string_literal(inline_over) + ")")},
      {"fetch: json 10241 via JSON.parse", BridgeResponse::ok_json(inline_over), false, kFetch,
       false, run_call(5, "JSON.parse(" + js_string_literal(inline_over) + ")")},
      {"blocked: raw as a JSON array", BridgeResponse::ok_bytes(raw_1024), true, kApp, false,
       run_call(5, array_text(raw_1024))},
      {"long string is never channelled", BridgeResponse::ok_json(long_string), false, kApp, false,
       run_call(5, long_string)},
      {"scalar json", BridgeResponse::ok_json("\"0.2.0\""), false, kApp, false,
       run_call(5, "\"0.2.0\"")},
      {"failure to the error id", BridgeResponse::fail("Command x not allowed by ACL"), false, kApp,
       false, run_call(6, "\"Command x not allowed by ACL\"")},
  };
  for (const auto& c : cases) {
    ChannelQueue queue;
    // Successes go to id 5 and failures to id 6.
    std::string script = message_answer_script(c.command, c.response, 5, 6, c.blocked, queue);
    EXPECT_EQ(queue.size(), c.queued ? 1u : 0u) << c.name;
    if (!c.queued) {
      EXPECT_EQ(script, c.expected) << c.name;
      continue;
    }
    // The script fetches under the new id, which starts at 0 in a fresh queue, and passes the
    // fetched response to callback 5; a failed fetch only reaches the console.
    EXPECT_EQ(script,
              "window.__LUMETO_BRIDGE__.invoke(\"plugin:__channel__|fetch\", null, {headers: "
              "{\"Lumeto-Channel-Id\": \"0\"}}).then((response) => "
              "window.__LUMETO_BRIDGE__.runCallback(5, response)).catch((e) => console.error(e))")
        << c.name;
    // Taking by id alone returns the stored response, which must match the original in kind and
    // content.
    auto stored = queue.take(0);
    ASSERT_TRUE(stored.has_value()) << c.name;
    EXPECT_EQ(stored->kind, c.response.kind);
    EXPECT_EQ(stored->json, c.response.json);
    EXPECT_EQ(stored->bytes, c.response.bytes);
  }
}

TEST(MessageAnswerScript, QueueIdsCountUp) {
  ChannelQueue queue;
  // 9000 bytes is over the 8192-byte queueing threshold, so every call queues.
  const std::string big = json_array_of_size(9000);
  for (int i = 0; i < 3; ++i) {
    std::string s = message_answer_script("c", BridgeResponse::ok_json(big), 1, 2, false, queue);
    // Successive entries in one queue get ids 0, 1 and 2.
    EXPECT_NE(s.find("\"Lumeto-Channel-Id\": \"" + std::to_string(i) + "\""), std::string::npos);
  }
  EXPECT_EQ(queue.size(), 3u);
}

TEST(JsStringLiteral, EscapesWhatBreaksScripts) {
  // Backslashes and quotes get backslash escapes, and control and delete characters get unicode
  // escapes. The two unicode line and paragraph separators are escaped because script parsers have
  // treated them as line terminators. Other UTF-8 passes through unchanged.
  EXPECT_EQ(js_string_literal("a\\b\"c"), "\"a\\\\b\\\"c\"");
  EXPECT_EQ(js_string_literal(std::string("\x01\x7f", 2)), "\"\\u0001\\u007f\"");
  EXPECT_EQ(js_string_literal("\xE2\x80\xA8\xE2\x80\xA9"), "\"\\u2028\\u2029\"");
  EXPECT_EQ(js_string_literal("\xC3\xA9"), "\"\xC3\xA9\"");
}

}  // namespace
}  // namespace lumeto::bridge
