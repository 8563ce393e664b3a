/*
 * Answers requests for local pages from the asset bundle. answer_local_request cuts off the query
 * and fragment and takes the path that follows the local origin. resolve_local_asset
 * percent-decodes that path, tries the exact key and then three fallbacks, repairs HTML to valid
 * UTF-8 and picks a MIME type. A miss becomes a 500 plain-text answer. Both kinds of answer carry
 * the page origin as Access-Control-Allow-Origin. The file also holds checks for request targets
 * and header names and values, and builds the origin string of a page.
 */
#include "content/local_asset.hpp"

#include "platform/url.hpp"

#include <array>

#include "platform/log.hpp"
#include "platform/sniff.hpp"

namespace lumeto::content {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Bundle keys begin with "/", so "app.js" becomes "/app.js" and "/app.js" is kept as it is.
std::string key_for(std::string_view name) {
  if (name.starts_with('/')) return std::string(name);
  std::string key = "/";
  key.append(name);
  return key;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool is_valid_request_uri(std::string_view uri) {
  if (uri.empty()) return false;
  for (char c : uri) {
    // Whether char is signed or unsigned, any byte of 0x80 or above fails one of the two bounds.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

bool is_valid_header_name(std::string_view name) {
  static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenSymbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// An empty value passes. Tab is the only control byte allowed.
bool is_valid_header_value(std::string_view value) {
  for (char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string percent_decode_bytes(std::string_view text) {
  return url::percent_decode(text);
}

std::string guess_mime_type(std::span<const std::uint8_t> body, std::string_view name) {
  // For names ending in ".svg" the sniffer is skipped and the extension table decides. A sniffed
  // "text/plain" also falls through to the table.
  if (!(name.size() >= 4 && ends_with(name, ".svg"))) {
    if (auto type = sniff::identify_mime_type(body); type && *type != "text/plain") {
      return std::string(*type);
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension{{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  // With no dot the whole name is compared, so a bare "css" maps to text/css. Any name that
  // matches nothing, such as "about", gets text/html.
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return std::string(type);
  }
  return "text/html";
}

Result<LocalAsset> resolve_local_asset(const AssetBundle& assets, std::string_view path) {
  // One trailing slash is dropped, so "docs/" can fall back to "docs/index.html". An empty path
  // after decoding serves index.html.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = to_valid_utf8(percent_decode_bytes(path));
  std::string name;
  if (decoded.empty()) {
    name = "index.html";
  } else {
    name = decoded.starts_with('/') ? decoded.substr(1) : decoded;
  }

  std::string matched = key_for(name);
  std::optional<std::vector<std::uint8_t>> body = assets.find_asset(matched);
  // For "about" the keys tried are "/about", "/about.html", "/about/index.html" and then
  // "/index.html".
  const std::array<std::pair<std::string, std::string>, 3> fallbacks{{
      {key_for(name + ".html"), "Asset `" + name + "` not found; fallback to " + name + ".html"},
      {key_for(name + "/index.html"),
       "Asset `" + name + "` not found; fallback to " + name + "/index.html"},
      {"/index.html", "Asset `" + name + "` not found; fallback to index.html"},
  }};
  // Each fallback that is tried logs its message first. The loop stops at the first key that gives
  // a body.
  for (const auto& [key, message] : fallbacks) {
    if (body) break;
    log::debug(message);
    matched = key;
    body = assets.find_asset(matched);
  }
  if (!body) {
    log::error("Failed to serve local asset `" + name + "`: no candidate found in the bundle");
    return error("asset not found: " + name);
  }

  LocalAsset asset;
  // The key that actually matched decides the UTF-8 repair, so an index.html fallback is repaired
  // too. The MIME guess, however, uses the requested name.
  if (ends_with(matched, ".html")) {
    const std::string text = to_valid_utf8(as_chars(*body));
    asset.body.assign(text.begin(), text.end());
  } else {
    asset.body = std::move(*body);
  }
  asset.mime_type = guess_mime_type(asset.body, name);
  return asset;
}

LocalResponse answer_local_request(const AssetBundle& assets, std::string_view uri,
                                   std::string_view page_origin) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  // A URI outside the local origin gets an empty path, which resolves to index.html.
  const std::string_view path = uri.starts_with(settings::kLocalOrigin)
                                    ? uri.substr(settings::kLocalOrigin.size())
                                    : std::string_view();

  LocalResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  Result<LocalAsset> asset = resolve_local_asset(assets, path);
  if (asset) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", asset->mime_type);
    response.body = std::move(asset->body);
    return response;
  }
  // The failure answer is built fresh and its body is the error text, for example "asset not
  // found: about".
  LocalResponse failure;
  failure.status = 500;
  failure.headers = {{"Content-Type", "text/plain"},
                     {"Access-Control-Allow-Origin", std::string(page_origin)}};
  const std::string& text = asset.error();
  failure.body.assign(text.begin(), text.end());
  return failure;
}

std::string page_origin(std::string_view scheme, std::optional<std::string_view> host,
                        std::optional<std::uint16_t> port) {
  if (scheme == "data" || !host) return "null";
  std::string origin(scheme);
  origin.append("://").append(*host);
  if (port) origin.append(":").append(std::to_string(*port));
  return origin;
}

}  // namespace lumeto::content
