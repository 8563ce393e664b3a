/*
 * Turns a status, ordered headers and a body into the engine's scheme response. Both
 * finish_scheme_request overloads wrap the body in GBytes, copying it or taking it over, and share
 * finish_with_bytes, which builds the stream, status, content type and header list.
 * fail_scheme_request ends a request with a GError instead of a response.
 */
#include "webdata/scheme_response_gtk.hpp"

#include <libsoup/soup.h>

#include <string_view>

#include "platform/ascii.hpp"
#include "platform/gref.hpp"
#include "platform/owned_data.hpp"

namespace lumeto::webdata {
namespace {

bool printable(std::string_view value) {
  for (char c : value) {
    // char may be signed, so bytes from 0x80 up are negative here and rejected by the first
    // comparison.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const ResponseHeaders& headers,
                       GBytes* bytes) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    const bool ok = printable(value);
    // The engine reads the type from the response, not from the header list.
    if (ok && equals_ignoring_ascii_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    // A rejected value still sends its header name, with an empty value.
    soup_message_headers_append(list, name.c_str(), ok ? value.c_str() : "");
  }
  webkit_uri_scheme_response_set_http_headers(response, list);  // takes the list
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const ResponseHeaders& headers, std::span<const std::uint8_t> body) {
  g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
  finish_with_bytes(request, status, headers, bytes);
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const ResponseHeaders& headers, std::vector<std::uint8_t>&& body) {
  using Body = std::vector<std::uint8_t>;
  // The vector moves to the heap and is freed through delete_owned when the GBytes is released, so
  // the body can outlive this call.
  auto* owned = new Body(std::move(body));
  g_autoptr(GBytes) bytes =
      g_bytes_new_with_free_func(owned->data(), owned->size(), delete_owned<Body>, owned);
  finish_with_bytes(request, status, headers, bytes);
}

void fail_scheme_request(WebKitURISchemeRequest* request, GQuark domain, const char* message,
                         int code) {
  // The message is used as literal text, not as a format string.
  g_autoptr(GError) error = g_error_new_literal(domain, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace lumeto::webdata
