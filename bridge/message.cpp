/*
 * Turns page messages into bridge requests and bridge answers into script for the page.
 * parse_page_message checks and unpacks the JSON envelope, to_bridge_request moves its parts into
 * a BridgeRequest, and message_answer_script picks how a response reaches the page: inline through
 * the callback runner, or, for large bodies, queued in the ChannelQueue and fetched by a script
 * that calls the channel fetch command. message_key_matches and message_ids read the key and the
 * ids from the raw text by its fixed layout, without a JSON parse.
 */
#include "bridge/message.hpp"

#include "bridge/dispatch.hpp"
#include "bridge/scheme.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

using nlohmann::json;

Result<std::uint32_t> read_id(const json& message, const char* name) {
  auto it = message.find(name);
  if (it == message.end())
    return error(std::string("invalid page message: missing `") + name + "`");
  // Negative, fractional and too-large numbers fail is_number_unsigned or the bound, so -1 and
  // 4294967296 are both rejected.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFu) {
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  return error(std::string("invalid page message: `") + name +
               "` must be a 32-bit unsigned integer");
}

bool starts_structured(std::string_view text) {
  // Only the first character is looked at: "[1,2]" and "{}" count, while "42", "\"a\"" and "true"
  // do not.
  return !text.empty() && (text.front() == '{' || text.front() == '[');
}

// Bytes 1, 2 and 255 give "[1,2,255]"; no bytes give "[]".
std::string bytes_as_json_array(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

std::string run_callback(std::uint32_t id, std::string_view value_expression) {
  std::string s(settings::kRunCallback);
  s += '(';
  s += std::to_string(id);
  s += ", ";
  s += value_expression;
  s += ')';
  return s;
}

// The value of a directly evaluated answer: the JSON text, wrapped in JSON.parse when long.
std::string inline_value(std::string text) {
  // Short texts and scalars are pasted into the script as they are; long objects and arrays go
  // through JSON.parse of a string literal instead.
  if (text.size() > kMaxInlineJsonBytes && starts_structured(text)) {
    return "JSON.parse(" + js_string_literal(text) + ")";
  }
  return text;
}

std::string channel_fetch_script(std::uint64_t channel_id, std::uint32_t callback) {
  // The channel id travels as a string header value; the fetched response goes to the same
  // callback, and a failed fetch is only logged.
  std::string s(settings::kInvoke);
  s.append("(")
      .append(js_string_literal(settings::kChannelFetchKey))
      .append(", null, {headers: {")
      .append(js_string_literal(settings::kChannelIdHeader))
      .append(": ")
      .append(js_string_literal(std::to_string(channel_id)))
      .append("}}).then((response) => ")
      .append(run_callback(callback, "response"))
      .append(").catch((e) => console.error(e))");
  return s;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;  // keeps "</script>" inert wherever the text lands
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // The UTF-8 bytes E2 80 A8 and E2 80 A9 encode U+2028 and U+2029, which JavaScript
          // treats as line terminators, so they are written as escapes and their two trailing
          // bytes are skipped.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

Result<PageMessage> parse_page_message(std::string_view text) {
  // The envelope adds one level above the payload.
  auto parsed = parse_page_json(text, kMaxRequestNesting + 1);
  if (!parsed) return error(parsed.error());
  json message = std::move(*parsed);
  if (!message.is_object()) return error("invalid page message: expected an object");
  PageMessage out;

  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return error("invalid page message: `cmd` must be a string");
  }
  out.cmd = cmd->get<std::string>();

  auto callback = read_id(message, "callback");
  if (!callback) return error(callback.error());
  out.callback = *callback;
  auto error_id = read_id(message, "error");
  if (!error_id) return error(error_id.error());
  out.error = *error_id;

  auto payload = message.find("payload");
  out.payload = payload == message.end() ? json::object() : std::move(*payload);

  auto options = message.find("options");
  // Absent or null options, and absent or null headers, leave the defaults in place.
  if (options != message.end() && !options->is_null()) {
    if (!options->is_object()) return error("invalid page message: `options` must be an object");
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) {
        return error("invalid page message: `options.headers` must be an object");
      }
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string()) {
          out.headers.emplace_back(name, value.get<std::string>());
        } else if (value.is_number() || value.is_boolean()) {
          // Numbers and booleans keep their JSON text, so 5 becomes "5" and true becomes "true";
          // arrays, objects and null values fail the whole message.
          out.headers.emplace_back(name, value.dump());
        } else {
          return error("invalid page message: header values must be strings");
        }
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
      if (!blocked->is_boolean()) {
        return error("invalid page message: `customProtocolIpcBlocked` must be a boolean");
      }
      out.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
  }

  // The invoke key is read last, so a message broken elsewhere reports that error rather than a
  // missing key.
  auto key = message.find(std::string(settings::kInvokeKeyField));
  if (key == message.end() || !key->is_string()) {
    return error("invalid page message: `" + std::string(settings::kInvokeKeyField) +
                 "` must be a string");
  }
  out.invoke_key = key->get<std::string>();
  return out;
}

BridgeRequest to_bridge_request(PageMessage message, std::string page_url) {
  BridgeRequest r;
  r.command = std::move(message.cmd);
  r.callback = message.callback;
  r.error = message.error;
  r.page_url = std::move(page_url);
  r.body = std::move(message.payload);
  r.headers = std::move(message.headers);
  r.invoke_key = std::move(message.invoke_key);
  return r;
}

std::string console_error_script(std::string_view text) {
  return "console.error(" + js_string_literal(text) + ")";
}

std::string message_answer_script(std::string_view command, const BridgeResponse& response,
                                  std::uint32_t callback, std::uint32_t error,
                                  bool custom_protocol_ipc_blocked, ChannelQueue& queue,
                                  const DocumentRef& owner) {
  // Bodies are queued only when the page did not report custom-protocol IPC as blocked and the
  // answer is not itself for the channel fetch, so the fetch's answer is always delivered directly
  // instead of being queued once more.
  const bool channel = !custom_protocol_ipc_blocked && command != settings::kChannelFetchKey;
  switch (response.kind) {
    case BridgeResponse::Kind::kJson:
      // Structured JSON up to kMaxDirectJsonBytes goes straight to the callback; anything larger
      // is queued, and the page fetches it by its id.
      if (channel && starts_structured(response.json)) {
        if (response.json.size() <= kMaxDirectJsonBytes)
          return run_callback(callback, response.json);
        return channel_fetch_script(queue.push(response, owner), callback);
      }
      return run_callback(callback, inline_value(response.json));
    case BridgeResponse::Kind::kBytes:
      if (channel) {
        // Small byte bodies become an ArrayBuffer built from a number array; larger ones are
        // queued.
        if (response.bytes.size() < kMinQueuedRawBytes) {
          return run_callback(callback,
                              "new Uint8Array(" + bytes_as_json_array(response.bytes) + ").buffer");
        }
        return channel_fetch_script(queue.push(response, owner), callback);
      }
      // Without the channel, bytes arrive as a plain array of numbers rather than as an
      // ArrayBuffer.
      return run_callback(callback, inline_value(bytes_as_json_array(response.bytes)));
    case BridgeResponse::Kind::kError:
      return run_callback(error, dump_json_or_error(response.error));
  }
  // Reached only for a kind value outside the enumerators; the page then gets an empty script.
  return {};
}

namespace {
// Reads `"<name>":<digits>` at the front of `text` as a 32-bit id and drops it from `text`.
std::optional<std::uint32_t> take_id(std::string_view& text, std::string_view name) {
  const std::string head = ",\"" + std::string(name) + "\":";
  if (!text.starts_with(head)) return std::nullopt;
  text.remove_prefix(head.size());
  std::uint64_t value = 0;
  std::size_t digits = 0;
  // Ten digits hold every 32-bit value; a longer number is not one of ours.
  while (digits < text.size() && digits <= 10 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  // The loop reads up to eleven digits, so an eleven-digit number reaches digits > 10 and is
  // rejected, while 4294967296 has ten digits and fails the bound instead.
  if (digits == 0 || digits > 10 || value > 0xFFFFFFFFu) return std::nullopt;
  text.remove_prefix(digits);
  return static_cast<std::uint32_t>(value);
}
}  // namespace

std::optional<MessageIds> message_ids(std::string_view text, std::size_t key_size) {
  // The skipped prefix is "{\"", the field name, the three characters "\":\"", the key and its
  // closing quote: a five-character field with a 20-character key skips 31 characters, and none of
  // them are checked here.
  const std::size_t key_end =
      std::string_view("{\"").size() + settings::kInvokeKeyField.size() + 4 + key_size;
  if (text.size() < key_end) return std::nullopt;
  text.remove_prefix(key_end);
  auto callback = take_id(text, "callback");
  if (!callback) return std::nullopt;
  auto error = take_id(text, "error");
  // After the error id the object must either close or continue with ',', so "\"error\":12x" is
  // rejected.
  if (!error || text.empty() || (text.front() != ',' && text.front() != '}')) return std::nullopt;
  return MessageIds{*callback, *error};
}

std::string error_callback_script(std::uint32_t error, std::string_view text) {
  return run_callback(error, js_string_literal(text));
}

bool message_key_matches(std::string_view text, std::string_view key) {
  const std::string prefix = "{\"" + std::string(settings::kInvokeKeyField) + "\":";
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  // The key is Z85 text: it never needs escaping inside a JSON string.
  const std::size_t quoted = key.size() + 2;
  std::string_view given = text.substr(0, quoted);
  // The value is taken as exactly the key's length plus two quotes: for key "abc" the next five
  // characters must be "\"abc\"", and only the part between the quotes goes to same_key.
  if (given.size() != quoted || given.front() != '"' || given.back() != '"') return false;
  return same_key(given.substr(1, key.size()), key);
}

}  // namespace lumeto::bridge
