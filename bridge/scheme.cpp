/*
 * Turns requests arriving on the bridge's URL scheme into BridgeRequest values and builds the
 * scheme responses. handle_bridge_head answers an OPTIONS preflight and rejects a wrong method, a
 * missing web view or bad headers at once; otherwise it yields a BridgeHead. handle_bridge_body
 * then enforces the size limit and attaches the body, either raw or parsed as JSON depending on
 * the content type. handle_bridge_post chains both steps for a body already in memory, and
 * parse_bridge_request does the same but returns errors as text. scheme_answer wraps a
 * BridgeResponse in a 200 response carrying a status header and CORS headers.
 */
#include "bridge/scheme.hpp"

#include "platform/ascii.hpp"
#include "platform/url.hpp"
#include "platform/utf8.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

// Only space, tab, LF and CR count; other control bytes are not trimmed.
bool is_http_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The HTTP token characters: letters, digits and this fixed punctuation set.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool all_token(std::string_view s) {
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_quoted_string_char(char c) {
  auto u = static_cast<unsigned char>(c);
  // Accepts tab and every byte from 0x20 upward except DEL, including bytes of 0x80 and above.
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

std::string_view trim_trailing(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number of at most 32 bits, digits only.
bool parse_u32(std::string_view s, std::uint32_t& out) {
  // More than 10 digits cannot fit in 32 bits, and 10 digits cannot overflow the 64-bit
  // accumulator. Leading zeros are accepted ("007" gives 7), while a sign or spaces are rejected.
  if (s.empty() || s.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Catches 10-digit values above the limit, such as "4294967296".
  if (v > 0xFFFFFFFFu) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// Reads one of the callback/error id headers.
Result<std::uint32_t> id_header(const HeaderMap& headers, std::string_view name) {
  // The name is matched case-insensitively, and the value must be visible ASCII before its digits
  // are parsed.
  const std::string* v = find_header(headers, name);
  if (v == nullptr) return error("missing " + std::string(name) + " header");
  if (!is_visible_ascii(*v)) return error(std::string(name) + " header value must be a string");
  std::uint32_t id = 0;
  if (!parse_u32(*v, id))
    return error(std::string(name) + " header value must be a numeric string");
  return id;
}

void add_cors(HeaderMap& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Any origin may read the answer, and the status header is exposed so page scripts can see it.
  headers.emplace_back("Access-Control-Expose-Headers", std::string(settings::kResponseHeader));
}

SchemeResponse plain_text(int status, std::string_view text) {
  SchemeResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain");
  // Error answers carry the CORS headers too, so a page can read their text.
  add_cors(r.headers);
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

// Type and subtype must be non-empty tokens and are lowercased. Parameter names are lowercased,
// and invalid or repeated parameters are silently dropped. Example: ` Text/HTML ; Charset="utf\-8"
// x ; charset=latin1` gives text/html with a single charset=utf-8.
std::optional<MimeType> parse_mime_type(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  text = trim_trailing(text);
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = text.substr(0, slash);
  if (type.empty() || !all_token(type)) return std::nullopt;
  std::string_view rest = text.substr(slash + 1);
  auto semi = rest.find(';');
  // Whitespace between the subtype and ';' is trimmed before the token check.
  std::string_view subtype = trim_trailing(rest.substr(0, semi));
  if (subtype.empty() || !all_token(subtype)) return std::nullopt;
  MimeType m{ascii_lower(type), ascii_lower(subtype), {}};
  if (semi == std::string_view::npos) return m;

  std::size_t pos = semi;
  const std::size_t n = rest.size();
  while (pos < n) {
    ++pos;  // past ";"
    while (pos < n && is_http_whitespace(rest[pos])) ++pos;
    std::size_t name_end = rest.find_first_of(";=", pos);
    if (name_end == std::string_view::npos) name_end = n;
    std::string name = ascii_lower(rest.substr(pos, name_end - pos));
    pos = name_end;
    if (pos < n) {
      // A name with no '=' before the next ';' is skipped, as in "a/b;flag;c=1".
      if (rest[pos] == ';') continue;
      ++pos;  // past "="
    }
    // A name at the very end, or "x=" with nothing after it, ends parsing.
    if (pos >= n) break;
    std::string value;
    if (rest[pos] == '"') {
      ++pos;
      while (pos < n) {
        char c = rest[pos];
        if (c == '"') {
          ++pos;
          break;
        }
        // A backslash keeps the character after it literally, and a backslash at the very end is
        // kept itself.
        if (c == '\\') {
          ++pos;
          if (pos >= n) {
            value += '\\';
            break;
          }
        }
        value += rest[pos];
        ++pos;
      }
      // Text between the closing quote and the next ';' is ignored, like the " x" in the example
      // above.
      std::size_t skip = rest.find(';', pos);
      pos = skip == std::string_view::npos ? n : skip;
    } else {
      std::size_t end = rest.find(';', pos);
      if (end == std::string_view::npos) end = n;
      value = std::string(trim_trailing(rest.substr(pos, end - pos)));
      pos = end;
      // An empty unquoted value drops the parameter, while an empty quoted value (x="") is kept.
      if (value.empty()) continue;
    }
    bool value_ok = true;
    for (char c : value) value_ok = value_ok && is_quoted_string_char(c);
    bool fresh = true;
    // The first occurrence of a name wins.
    for (const auto& p : m.parameters) fresh = fresh && p.first != name;
    if (!name.empty() && all_token(name) && value_ok && fresh) {
      m.parameters.emplace_back(std::move(name), std::move(value));
    }
  }
  return m;
}

// Returns the first case-insensitive match. The pointer refers into `headers`, so it is valid only
// while that container is unchanged.
const std::string* find_header(const HeaderMap& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (equals_ignoring_ascii_case(k, name)) return &v;
  }
  return nullptr;
}

// Stricter than the quoted-string check: bytes of 0x80 and above, and DEL, are rejected.
bool is_visible_ascii(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u < 0x7F))) return false;
  }
  return true;
}

// One leading '/' is removed, then the rest is percent-decoded and passed through to_valid_utf8,
// so "/a%20b" gives "a b".
std::string decode_command_key(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return to_valid_utf8(url::percent_decode(path));
}

// A quick scan that refuses deep input before the parser recurses into it. Brackets inside strings
// are not counted, and a backslash skips the next character so that \" does not end the string.
// With limit 2, "[[1]]" passes and "[[[1]]]" fails at the third '['. Stray closers at depth 0 are
// ignored, and syntax errors are left to the parser.
bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Result<nlohmann::json> parse_page_json(std::string_view text, std::size_t limit) {
  if (!json_nesting_within(text, limit)) {
    return error("request data nests deeper than " + std::to_string(limit) + " levels");
  }
  try {
    // Parse failures are turned into error text instead of escaping as exceptions.
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return error(e.what());
  }
}

std::optional<std::string> whatwg_url_serializer(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  // Returns the serialized form given by url::parse; text that does not parse gives nullopt.
  return parsed->href();
}

std::optional<std::string> basic_url_serializer(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size())
    return std::nullopt;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  return ascii_lower(text.substr(0, colon)) + std::string(text.substr(colon));
}

namespace {

Result<BridgeHead> parse_bridge_head(const SchemeRequest& request,
                                     const UrlSerializer& serialize_url) {
  BridgeHead head;
  BridgeRequest& out = head.request;
  // The command key comes from the decoded path. Header checks follow in a fixed order, so a
  // missing header is reported before an unsupported content type.
  out.command = decode_command_key(request.path);

  head.content_type = "application/octet-stream";
  // A Content-Type that is not visible ASCII is ignored, and the default applies instead of an
  // error.
  if (const std::string* ct = find_header(request.headers, "Content-Type");
      ct != nullptr && is_visible_ascii(*ct)) {
    auto mime = parse_mime_type(*ct);
    if (!mime) return error("unknown content type");
    // Only the essence is kept, so "application/json; charset=utf-8" still counts as JSON.
    head.content_type = mime->essence();
  }

  const std::string* key = find_header(request.headers, settings::kInvokeKeyHeader);
  if (key == nullptr)
    return error("missing " + std::string(settings::kInvokeKeyHeader) + " header");
  if (!is_visible_ascii(*key)) {
    return error(std::string(settings::kInvokeKeyHeader) + " header value must be a string");
  }
  out.invoke_key = *key;

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return error("missing Origin header");
  if (!is_visible_ascii(*origin)) return error("Origin header value must be a string");
  auto url = serialize_url(*origin);
  if (!url) return error("Origin header is not a valid URL");
  out.page_url = std::move(*url);

  auto callback = id_header(request.headers, settings::kCallbackHeader);
  if (!callback) return error(callback.error());
  out.callback = *callback;
  auto error_id = id_header(request.headers, settings::kErrorHeader);
  if (!error_id) return error(error_id.error());
  out.error = *error_id;

  // The type check comes after the id headers, so an unsupported type is reported only when all
  // the required headers are valid.
  if (head.content_type != "application/octet-stream" && head.content_type != "application/json") {
    return error("content type " + head.content_type + " is not implemented");
  }
  // Every header, not just the ones checked here, is passed on to the command.
  out.headers = request.headers;
  return head;
}

// Raw bodies are moved, not copied: they may be tens of MiB.
Status<> attach_body(BridgeHead& head, Bytes body) {
  // Octet-stream bodies are passed on unchanged. An empty JSON body becomes {} rather than a parse
  // error.
  if (head.content_type == "application/octet-stream") {
    head.request.body = std::move(body);
  } else if (body.empty()) {
    head.request.body = nlohmann::json::object();
  } else {
    auto value =
        parse_page_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!value) return error(value.error());
    head.request.body = std::move(*value);
  }
  return ok();
}

}  // namespace

Result<BridgeRequest> parse_bridge_request(const SchemeRequest& request,
                                           const UrlSerializer& serialize_url) {
  auto head = parse_bridge_head(request, serialize_url);
  if (!head) return error(head.error());
  // The size limit is checked after the headers, so a header error takes precedence.
  if (request.body.size() > kMaxRequestBodyBytes) return error("request body too large");
  if (auto attached = attach_body(*head, request.body); !attached) return error(attached.error());
  return std::move(head->request);
}

HeadOutcome handle_bridge_head(const SchemeRequest& request, bool webview_found,
                               const UrlSerializer& serialize_url) {
  // Preflight is answered before the method and web view checks, so it succeeds even when no web
  // view was found.
  if (request.method == "OPTIONS") {
    SchemeResponse r;
    r.status = 200;
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    r.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Pages may read the allowed headers of this answer too.
    r.headers.emplace_back("Access-Control-Expose-Headers", std::string(settings::kResponseHeader) +
                                                                ", Access-Control-Allow-Headers");
    return r;
  }
  if (request.method != "POST") return plain_text(405, "only POST and OPTIONS are allowed");
  if (!webview_found) return plain_text(500, "failed to acquire webview reference");
  auto head = parse_bridge_head(request, serialize_url);
  // Header problems become a plain-text 500, while a wrong method gets 405.
  if (!head) return plain_text(500, head.error());
  return std::move(*head);
}

PostOutcome handle_bridge_body(BridgeHead head, Bytes body) {
  // An oversized body gets 413 before any parsing; a JSON parse failure becomes a plain-text 500.
  if (body.size() > kMaxRequestBodyBytes) return body_too_large_answer();
  if (auto attached = attach_body(head, std::move(body)); !attached)
    return plain_text(500, attached.error());
  return std::move(head.request);
}

SchemeResponse body_too_large_answer() {
  // Integer division gives whole MiB.
  return plain_text(413, "request body larger than " +
                             std::to_string(kMaxRequestBodyBytes / (1024 * 1024)) + " MiB");
}

SchemeResponse body_read_failed_answer(std::string_view cause) {
  return plain_text(500, "failed to read the request body: " + std::string(cause));
}

PostOutcome handle_bridge_post(const SchemeRequest& request, bool webview_found,
                               const UrlSerializer& serialize_url) {
  HeadOutcome head = handle_bridge_head(request, webview_found, serialize_url);
  // A response produced by the head step, whether preflight or error, is returned as is, and the
  // body is then never read.
  if (auto* immediate = std::get_if<SchemeResponse>(&head)) return std::move(*immediate);
  return handle_bridge_body(std::get<BridgeHead>(std::move(head)), request.body);
}

std::string dump_json_or_error(const nlohmann::json& value) {
  try {
    // dump throws on strings that are not valid UTF-8. In that case the exception text is sent
    // instead, dumped with invalid bytes replaced so that this second dump cannot throw.
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return nlohmann::json(e.what()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

SchemeResponse scheme_answer(BridgeResponse response) {
  SchemeResponse r;
  // The status is always 200; success or failure is carried by the response header ("ok" or
  // "error") and the body.
  r.status = 200;
  const bool ok = response.kind != BridgeResponse::Kind::kError;
  std::string type = "application/json";
  switch (response.kind) {
    case BridgeResponse::Kind::kJson:
      // kJson already holds serialized text, so it is copied without re-encoding. Errors are JSON
      // values and are dumped first.
      r.body.assign(response.json.begin(), response.json.end());
      break;
    case BridgeResponse::Kind::kBytes:
      r.body = std::move(response.bytes);
      type = "application/octet-stream";
      break;
    case BridgeResponse::Kind::kError: {
      std::string text = dump_json_or_error(response.error);
      r.body.assign(text.begin(), text.end());
      break;
    }
  }
  r.headers.emplace_back("Content-Type", type);
  r.headers.emplace_back(std::string(settings::kResponseHeader), ok ? "ok" : "error");
  add_cors(r.headers);
  return r;
}

}  // namespace lumeto::bridge
