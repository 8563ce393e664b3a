// The script-message side of the bridge: page messages in, JavaScript answers out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channel.hpp"
#include "bridge/types.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// One message that a page sent through the global `ipc`.
struct PageMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  nlohmann::json payload;  // absent in the message: an empty object
  HeaderMap headers;       // options.headers
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// Parses the message text; the error is the text to show on the page's console.
Result<PageMessage> parse_page_message(std::string_view text);

// The request that a message stands for, sent from `page_url`.
BridgeRequest to_bridge_request(PageMessage message, std::string page_url);

// "console.error(<text as a JSON string>)".
std::string console_error_script(std::string_view text);

// Thresholds of channel delivery and of direct evaluation.
inline constexpr std::size_t kMaxDirectJsonBytes = 8191;   // channel: JSON up to this is evaluated
inline constexpr std::size_t kMinQueuedRawBytes = 1024;    // channel: raw from this size is queued
inline constexpr std::size_t kMaxInlineJsonBytes = 10240;  // above: wrapped in JSON.parse

// The script that delivers one answer on the message path. Channel delivery (JSON objects and
// arrays, raw bytes) is used unless `command` is the channel-fetch command or the message said the
// scheme transport was blocked; large bodies then go into `queue` and the script fetches them
// over the scheme.
std::string message_answer_script(std::string_view command, const BridgeResponse& response,
                                  std::uint32_t callback, std::uint32_t error,
                                  bool custom_protocol_ipc_blocked, ChannelQueue& queue,
                                  const DocumentRef& owner = {});

// True when the message text starts with the invoke-key field holding `key`, as the page
// scripts write it; checked, in constant time, before the message is parsed.
bool message_key_matches(std::string_view text, std::string_view key);

// The callback and error ids of a message, read from the bounded prefix the page scripts write
// right after the invoke key ({"__invokeKey":"<key>","callback":<n>,"error":<n>,...) without
// parsing the rest: a message refused unparsed can still settle its promise.
struct MessageIds {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};
std::optional<MessageIds> message_ids(std::string_view text, std::size_t key_size);

// Runs the error callback `error` with `text` as its value.
std::string error_callback_script(std::uint32_t error, std::string_view text);

// Writes `text` as a JavaScript string literal (double quotes, with line separators escaped).
std::string js_string_literal(std::string_view text);

}  // namespace lumeto::bridge
