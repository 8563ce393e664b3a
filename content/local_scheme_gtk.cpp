#include "content/local_scheme_gtk.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "content/local_asset.hpp"
#include "platform/worker_pool.hpp"

namespace lumeto::content {
namespace {

// Keeps the request alive while its answer is computed; the last reference is dropped on the
// main thread, where the answer is delivered.
using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef hold(WebKitURISchemeRequest* request) {
  return RequestRef(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                    [](WebKitURISchemeRequest* r) { g_object_unref(r); });
}

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, const char* message) {
  g_autoptr(GError) error = g_error_new_literal(domain, 0, message);
  webkit_uri_scheme_request_finish_error(request, error);
}

bool printable_ascii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

HeaderList read_headers(WebKitURISchemeRequest* request) {
  HeaderList headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        if (is_valid_header_name(name) && is_valid_header_value(value)) {
          static_cast<HeaderList*>(data)->emplace_back(name, value);
        }
      },
      &headers);
  return headers;
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t piece[1024];
  for (;;) {
    const gssize n = g_input_stream_read(stream, piece, sizeof piece, nullptr, nullptr);
    if (n <= 0) break;  // end of the stream, or a failed read: keep what arrived
    body.insert(body.end(), piece, piece + n);
  }
  return body;
}

void deliver(WebKitURISchemeRequest* request, const LocalResponse& answer) {
  g_autoptr(GBytes) bytes = g_bytes_new(answer.body.data(), answer.body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    const std::string lower = [&] {
      g_autofree char* folded = g_ascii_strdown(name.c_str(), -1);
      return std::string(folded);
    }();
    if (lower == "content-type" && printable_ascii(value)) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    const bool printable = is_valid_header_value(value);
    soup_message_headers_append(headers, lower.c_str(), printable ? value.c_str() : "");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the list
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve_callback(WebKitURISchemeRequest* request, gpointer data) {
  serve_local_request(request, *static_cast<const LocalSchemeHandler*>(data));
}

}  // namespace

void serve_local_request(WebKitURISchemeRequest* request, const LocalSchemeHandler& handler) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr) {
    finish_with_error(request, G_FILE_ERROR, "Could not get uri.");
    return;
  }
  if (!is_valid_request_uri(uri)) {
    finish_with_error(request, G_URI_ERROR, "Internal server error: could not create request.");
    return;
  }
  LocalRequest record;
  record.uri = uri;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
    record.method = method;
  }
  record.headers = read_headers(request);
  record.body = read_body(request);

  run_on_worker([ref = hold(request), record = std::move(record), assets = handler.assets,
                        origin = handler.page_origin]() mutable {
    LocalResponse answer = answer_local_request(assets, record.uri, origin);
    run_on_main(
        [ref = std::move(ref), answer = std::move(answer)] { deliver(ref.get(), answer); });
  });
}

Status<> register_local_scheme(WebKitWebContext* context, const AssetBundle& assets,
                               std::string page_origin) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (security == nullptr) return error("missing security manager");
  const std::string scheme(settings::kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve_callback,
      new LocalSchemeHandler{assets, std::move(page_origin)},
      [](gpointer data) { delete static_cast<LocalSchemeHandler*>(data); });
  return ok();
}

}  // namespace lumeto::content
