// The "ipc" scheme side of the bridge as plain functions over request and response records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/types.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// One request of the bridge scheme as the engine hands it over.
struct SchemeRequest {
  std::string method;
  std::string path;  // the URL path, e.g. "/plugin%3Aapp%7Cversion"
  HeaderMap headers;
  Bytes body;
};

struct SchemeResponse {
  int status = 200;
  HeaderMap headers;
  Bytes body;
};

// A parsed MIME type: lower-cased type and subtype, parameters as given (names lower-cased).
struct MimeType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string essence() const { return type + "/" + subtype; }
};
std::optional<MimeType> parse_mime_type(std::string_view text);

// Case-insensitive header look-up; the first match wins.
const std::string* find_header(const HeaderMap& headers, std::string_view name);

// True for header values made only of visible ASCII, space and tab.
bool is_visible_ascii(std::string_view value);

// Percent-decodes `path` (a leading "/" removed) and turns invalid UTF-8 into U+FFFD.
std::string decode_command_key(std::string_view path);

// Checks that a header value is a URL and returns its serialised form. The default accepts
// "scheme:" followed by at least one character, with a syntactically valid scheme; the
// application passes the WHATWG parser's serialiser here.
using UrlSerializer = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> basic_url_serializer(std::string_view text);
// The WHATWG URL parser's serialisation, as the application checks Origin headers.
std::optional<std::string> whatwg_url_serializer(std::string_view text);

// How deep page data may nest (arrays and objects). Checked once, before parsing, so that nothing
// that later copies, prints or walks request data can run out of stack.
inline constexpr std::size_t kMaxRequestNesting = 128;

// The largest request body read from a page; a larger one is refused unread.
inline constexpr std::size_t kMaxRequestBodyBytes = 64u * 1024 * 1024;

// True when the arrays and objects of the JSON text `text` nest at most `limit` deep. Strings
// are skipped; the text need not be valid JSON.
bool json_nesting_within(std::string_view text, std::size_t limit);

// Parses JSON text from a page: the nesting limit first, then the parser; never throws.
Result<nlohmann::json> parse_page_json(std::string_view text,
                                       std::size_t limit = kMaxRequestNesting);

// Turns a scheme request into a bridge request, or gives the text of the first failure.
Result<BridgeRequest> parse_bridge_request(
    const SchemeRequest& request, const UrlSerializer& serialize_url = basic_url_serializer);

// What to do with one scheme request: answer at once, or dispatch the parsed request and answer
// later with scheme_answer().
using PostOutcome = std::variant<SchemeResponse, BridgeRequest>;
PostOutcome handle_bridge_post(const SchemeRequest& request, bool webview_found,
                               const UrlSerializer& serialize_url = basic_url_serializer);

// A request whose method and headers have been checked, waiting for its body.
struct BridgeHead {
  BridgeRequest request;     // everything but the body
  std::string content_type;  // essence: application/json or application/octet-stream
};

// Stage one, from the method and headers alone (the body of `request` is ignored): an answer at
// once, or the head to admit and then read the body for.
using HeadOutcome = std::variant<SchemeResponse, BridgeHead>;
HeadOutcome handle_bridge_head(const SchemeRequest& request, bool webview_found,
                               const UrlSerializer& serialize_url = basic_url_serializer);

// Stage two, once the whole body has been read.
PostOutcome handle_bridge_body(BridgeHead head, Bytes body);

// The answer to a body larger than kMaxRequestBodyBytes, and to one that failed to read.
SchemeResponse body_too_large_answer();
SchemeResponse body_read_failed_answer(std::string_view cause);

// The scheme answer for a dispatched request (its body moved, not copied: raw results may be tens
// of MiB).
SchemeResponse scheme_answer(BridgeResponse response);

// Writes a JSON value as text; a value that cannot be written (invalid UTF-8 in a string) gives
// the serialisation error's text as a JSON string instead.
std::string dump_json_or_error(const nlohmann::json& value);

}  // namespace lumeto::bridge
