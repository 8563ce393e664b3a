// The local content scheme's answers: which built-in file a request names, its media type, and
// the response the web engine receives. Plain C++; the engine glue is local_scheme_gtk.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/asset_bundle.hpp"
#include "platform/result.hpp"
#include "platform/utf8.hpp"
#include "settings/names.hpp"

namespace lumeto::content {

struct LocalAsset {
  std::vector<std::uint8_t> body;
  std::string mime_type;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the engine handed over for one request. Only the URI shapes the answer.
struct LocalRequest {
  std::string uri;
  std::string method = "GET";
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

struct LocalResponse {
  int status = 200;
  HeaderList headers;  // in order, names as written here
  std::vector<std::uint8_t> body;
};

// The media type of a file: its signature decides unless the name ends in ".svg" or the
// signature says nothing (or "text/plain"); then the extension table, defaulting to "text/html".
std::string guess_mime_type(std::span<const std::uint8_t> body, std::string_view name);

// The asset a request path names, after the fallback chain (name, name.html, name/index.html,
// index.html). Fails with "asset not found: <name>" when even the page is missing.
Result<LocalAsset> resolve_local_asset(const AssetBundle& assets, std::string_view path);

// The full answer to a request URI: 200 with Access-Control-Allow-Origin and Content-Type, or
// 500 with Content-Type "text/plain", Access-Control-Allow-Origin and the error text.
LocalResponse answer_local_request(const AssetBundle& assets, std::string_view uri,
                                   std::string_view page_origin);

// The origin a web view's pages are served from, from its start address's parts: "null" for a
// "data" address or one without a host; otherwise scheme "://" host, plus ":" port when the
// address carries a port (the URL parser leaves the port unset when it is the scheme's default).
std::string page_origin(std::string_view scheme, std::optional<std::string_view> host,
                        std::optional<std::uint16_t> port);

// Whether the engine's request URI can become a request record: non-empty, visible ASCII only
// (the engine hands over serialised URLs, which always are).
bool is_valid_request_uri(std::string_view uri);

// HTTP header text: a name of token characters; a value of visible ASCII, spaces and tabs.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

// Percent-decoding: "%" and two hex digits become that byte; anything else is kept as it is.
std::string percent_decode_bytes(std::string_view text);

using lumeto::to_valid_utf8;

}  // namespace lumeto::content
