/*
 * Serves the local content scheme on a WebKit context. On the main thread the callback copies the
 * engine's request into a LocalRequest record. A worker then computes the answer from the asset
 * bundle and page origin that the handler captured at registration. The response is finished back
 * on the main thread. register_local_scheme gives the handler record to the context, which frees
 * it with delete_owned.
 */
#include "content/local_scheme_gtk.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "content/local_asset.hpp"
#include "platform/gref.hpp"
#include "platform/owned_data.hpp"
#include "platform/worker_pool.hpp"
#include "webdata/scheme_response_gtk.hpp"

namespace lumeto::content {
namespace {

// Copies the request's headers in the engine's order and silently skips any pair whose name or
// value fails the header-text checks; with no header object the list is empty.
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

// Drains the request body synchronously, in 1024-byte pieces, on the calling thread; with no body
// stream the vector is empty.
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

// data is the LocalSchemeHandler registered with the context, which keeps it alive until the
// context destroys it.
void serve_callback(WebKitURISchemeRequest* request, gpointer data) {
  serve_local_request(request, *static_cast<const LocalSchemeHandler*>(data));
}

}  // namespace

void serve_local_request(WebKitURISchemeRequest* request, const LocalSchemeHandler& handler) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr) {
    webdata::fail_scheme_request(request, G_FILE_ERROR, "Could not get uri.");
    return;
  }
  // A missing URI and an unusable one fail with different error domains and texts.
  if (!is_valid_request_uri(uri)) {
    webdata::fail_scheme_request(request, G_URI_ERROR,
                                 "Internal server error: could not create request.");
    return;
  }
  LocalRequest record;
  record.uri = uri;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
    record.method = method;
  }
  record.headers = read_headers(request);
  record.body = read_body(request);

  // The request stays alive while its answer is computed; the engine sees it on the main thread.
  run_on_worker([request = GRef<WebKitURISchemeRequest>::share(request), record = std::move(record),
                 assets = handler.assets, origin = handler.page_origin]() mutable {
    // The init-captures copied the assets and origin into the worker's closure, so the worker does
    // not read the handler record while it runs.
    LocalResponse answer = answer_local_request(assets, record.uri, origin);
    run_on_main([request = std::move(request), answer = std::move(answer)] {
      webdata::finish_scheme_request(request.get(), answer.status, answer.headers, answer.body);
    });
  });
}

Status<> register_local_scheme(WebKitWebContext* context, const AssetBundle& assets,
                               std::string page_origin) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (security == nullptr) return error("missing security manager");
  const std::string scheme(settings::kLocalScheme);
  // The scheme is marked secure before the handler is installed; scheme is held as a std::string
  // so that c_str() gives a NUL-terminated name.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_callback,
                                         new LocalSchemeHandler{assets, std::move(page_origin)},
                                         delete_owned<LocalSchemeHandler>);
  return ok();
}

}  // namespace lumeto::content
