#include "bridge/bridge_gtk.hpp"

#include <libsoup/soup.h>

#include <array>
#include <cstdio>
#include <memory>

#include "bridge/dispatch.hpp"
#include "bridge/message.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/scheme.hpp"
#include "platform/gref.hpp"
#include "platform/url.hpp"
#include "platform/worker_pool.hpp"
#include "settings/names.hpp"
#include "webdata/scheme_response_gtk.hpp"

namespace lumeto::bridge {
namespace {

constexpr const char* kScheme = settings::kBridgeScheme.data();

WebviewLabels labels_of(const BridgeHost& host, WebKitWebView* view, const std::string& label) {
  return WebviewLabels{label, label, host.document_of(view)};
}

DispatchEnvironment dispatch_environment(const BridgeHost& host, const WebviewLabels& labels) {
  DispatchEnvironment env;
  env.invoke_key = host.invoke_key;
  env.authority = host.authority;
  env.find_plugin = [plugins = host.plugins](std::string_view name) { return plugins->find(name); };
  env.report_wrong_key = [warnings = host.wrong_keys,
                          document = DocumentRef{labels.webview, labels.document}] {
    if (warnings->first(document)) {
      std::fputs("bridge: dropped requests whose invoke key did not match\n", stderr);
    }
  };
  return env;
}

// The largest message a remote page has a use for: its only reachable command is the channel
// fetch, which names one channel id.
constexpr std::size_t kMaxRemoteMessageBytes = 64 * 1024;

// ---- Scheme transport
// -----------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, SchemeResponse answer) {
  webdata::finish_scheme_request(request, answer.status, answer.headers, std::move(answer.body));
}

// A request admitted from its headers, its body being read without blocking the main thread.
struct BodyRead {
  GRef<WebKitURISchemeRequest> request;
  GRef<GInputStream> stream;
  BridgeHead head;
  WebviewLabels labels;
  DispatchEnvironment env;
  Admission admission;
  Bytes body;
};

constexpr gsize kReadChunk = 256 * 1024;

// Runs the request its head's admission let through, without taking the check again.
void dispatch_scheme(std::unique_ptr<BodyRead> read) {
  PostOutcome outcome = handle_bridge_body(std::move(read->head), std::move(read->body));
  if (auto* immediate = std::get_if<SchemeResponse>(&outcome)) {
    finish(read->request.get(), std::move(*immediate));
    return;
  }
  auto owned = read->request;
  run_admitted(read->env, read->labels, std::get<BridgeRequest>(std::move(outcome)),
               std::move(read->admission),
               [owned](const std::string&, BridgeResponse response, std::uint32_t, std::uint32_t) {
                 auto answer = std::make_shared<SchemeResponse>(scheme_answer(std::move(response)));
                 // The engine's request is finished on the main thread only (at once from it).
                 run_on_main([owned, answer] { finish(owned.get(), std::move(*answer)); });
               });
}

// Adds one chunk to the body; false when that makes it too large, and the request is answered so.
bool take_chunk(BodyRead& read, const std::uint8_t* bytes, std::size_t n) {
  if (read.body.size() + n > kMaxRequestBodyBytes) {
    // Reading stops here; the rest of the body is never taken in.
    g_input_stream_close_async(read.stream.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    finish(read.request.get(), body_too_large_answer());
    return false;
  }
  read.body.insert(read.body.end(), bytes, bytes + n);
  return true;
}

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  g_autoptr(GError) failure = nullptr;
  g_autoptr(GBytes) chunk =
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &failure);
  if (chunk == nullptr) {
    finish(read->request.get(),
           body_read_failed_answer(failure != nullptr ? failure->message : "?"));
    return;
  }
  gsize n = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &n));
  if (n == 0) {
    dispatch_scheme(std::move(read));
    return;
  }
  if (!take_chunk(*read, bytes, n)) return;
  GInputStream* stream = read->stream.get();
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                                  read.release());
}

// A body the engine holds in memory (a pollable stream: one that names no file) is taken at
// once, up to kReadChunk bytes, instead of one turn of the main loop per read. The rest, and any
// body that could block, is read asynchronously.
void read_body(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream.get();
  if (G_IS_POLLABLE_INPUT_STREAM(stream) &&
      g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    std::array<std::uint8_t, 16 * 1024> buffer;
    for (gsize taken = 0; taken < kReadChunk;) {
      g_autoptr(GError) failure = nullptr;
      const gssize n = g_pollable_input_stream_read_nonblocking(
          G_POLLABLE_INPUT_STREAM(stream), buffer.data(), buffer.size(), nullptr, &failure);
      if (n == 0) {
        dispatch_scheme(std::move(read));
        return;
      }
      if (n < 0) {
        if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) break;
        finish(read->request.get(),
               body_read_failed_answer(failure != nullptr ? failure->message : "?"));
        return;
      }
      if (!take_chunk(*read, buffer.data(), static_cast<std::size_t>(n))) return;
      taken += static_cast<gsize>(n);
    }
  }
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                                  read.release());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& host = *static_cast<const BridgeHost*>(data);
  SchemeRequest in;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  in.path = path != nullptr ? path : "/";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) in.headers.emplace_back(name, value);
  }

  // Everything that can refuse the request is decided from its headers, before the body is read.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto label = host.label_of(view);
  HeadOutcome head = handle_bridge_head(in, label.has_value(), whatwg_url_serializer);
  if (auto* immediate = std::get_if<SchemeResponse>(&head)) {
    finish(request, std::move(*immediate));
    return;
  }
  auto read = std::make_unique<BodyRead>();
  read->request = GRef<WebKitURISchemeRequest>::share(request);
  read->head = std::get<BridgeHead>(std::move(head));
  read->labels = labels_of(host, view, *label);
  read->env = dispatch_environment(host, read->labels);
  const BridgeRequest& r = read->head.request;
  read->admission = admit_request(read->env, read->labels, r.invoke_key, r.command, r.page_url);
  if (read->admission.verdict == Admission::Verdict::kWrongKey) {
    // No answer reaches the page, but the engine's request does not stay pending.
    read->env.report_wrong_key();
    webdata::fail_scheme_request(request, G_IO_ERROR, "request refused",
                                 G_IO_ERROR_PERMISSION_DENIED);
    return;
  }
  if (read->admission.verdict == Admission::Verdict::kRefused) {
    finish(request, scheme_answer(BridgeResponse::fail(nlohmann::json(read->admission.refusal))));
    return;
  }
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) {
    dispatch_scheme(std::move(read));
    return;
  }
  read->stream = GRef<GInputStream>::adopt(stream);
  read_body(std::move(read));
}

}  // namespace

// ---- Message transport --------------------------------------------------------------------------

namespace {

// A page message's bytes; none when the message is not a string.
GBytes* message_bytes(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  return jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
}

std::string_view bytes_text(GBytes* bytes) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data != nullptr ? data : "", size};
}

}  // namespace

void handle_script_message(const BridgeHost& host, WebKitWebView* sender, const std::string& label,
                           WebKitJavascriptResult* result) {
  // Nothing from a view that shows no bridge (a built-in page) or is going away.
  WebKitWebView* view = host.view_of(label);
  if (view == nullptr || view != sender) return;
  g_autoptr(GBytes) bytes = message_bytes(result);
  if (bytes == nullptr) return;
  const std::string_view text = bytes_text(bytes);
  const WebviewLabels labels = labels_of(host, view, label);
  // The engine reports the top page's URL whichever frame posted; the invoke key, which only
  // top-frame scripts hold, is the sender check, made before anything of the message is parsed.
  if (!message_key_matches(text, host.invoke_key)) {
    dispatch_environment(host, labels).report_wrong_key();
    return;
  }
  // A refused message settles its promise through the error callback the page wrote right after
  // the key; a message without that prefix only gets a line on the console.
  const auto ids = message_ids(text, host.invoke_key.size());
  auto refuse = [view, &ids](std::string_view why) {
    evaluate_script(view, ids ? error_callback_script(ids->error, why) : console_error_script(why));
  };
  if (text.size() > kMaxRequestBodyBytes) {
    refuse("message larger than the bridge accepts");
    return;
  }
  // The origin is decided before parsing too: a remote page can reach nothing but the channel
  // fetch, a small message, so anything larger from it is refused unread.
  const char* uri = webkit_web_view_get_uri(view);
  if (text.size() > kMaxRemoteMessageBytes &&
      !decide_origin(uri != nullptr ? uri : "", {}).is_local()) {
    refuse("message larger than a remote page may send");
    return;
  }
  auto message = parse_page_message(text);
  if (!message) {
    refuse(message.error());
    return;
  }
  bool blocked = message->custom_protocol_ipc_blocked;
  BridgeRequest request = to_bridge_request(std::move(*message), uri != nullptr ? uri : "");
  const DocumentNumber document = labels.document;
  dispatch_command(
      dispatch_environment(host, labels), labels, std::move(request),
      [&host, label, document, blocked](const std::string& command, BridgeResponse response,
                                        std::uint32_t callback, std::uint32_t error) {
        auto shared = std::make_shared<BridgeResponse>(std::move(response));
        run_on_main([&host, label, document, blocked, command, shared, callback, error] {
          WebKitWebView* target = host.view_of(label);
          // An answer for a document the view no longer shows is dropped.
          if (target == nullptr || host.document_of(target) != document) return;
          evaluate_script(target,
                          message_answer_script(command, *shared, callback, error, blocked,
                                                *host.channel_queue, DocumentRef{label, document}));
        });
      });
}

void refuse_shared_message(const BridgeHost& host, const std::vector<WebKitWebView*>& sharing,
                           WebKitJavascriptResult* result) {
  g_autoptr(GBytes) bytes = message_bytes(result);
  if (bytes == nullptr) return;
  const std::string_view text = bytes_text(bytes);
  if (!message_key_matches(text, host.invoke_key)) return;
  const auto ids = message_ids(text, host.invoke_key.size());
  if (!ids) return;
  const std::string script =
      error_callback_script(ids->error, "the message channel is not available in this window");
  for (WebKitWebView* view : sharing) evaluate_script(view, script);
}

namespace {

void add_script(WebKitUserContentManager* manager, const std::string& source) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

Status<> register_bridge_scheme(const BridgeHost& host, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (security == nullptr) return error("missing security manager");
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request,
                                         const_cast<BridgeHost*>(&host), nullptr);
  return ok();
}

void attach_bridge(const BridgeHost& host, WebKitUserContentManager* manager,
                   const std::string& label) {
  BridgeScriptValues values;
  values.invoke_key = host.invoke_key;
  values.window_label = label;
  values.webview_label = label;
  for (const std::string& script : bridge_page_scripts(values)) add_script(manager, script);
  add_script(manager, ipc_global_script());
  for (Plugin* plugin : host.plugins->ordered()) {
    std::string script = plugin->page_script();
    if (!script.empty()) add_script(manager, wrap_plugin_script(script));
  }
  webkit_user_content_manager_register_script_message_handler(manager, kScheme);
}

void document_committed(const BridgeHost& host, const std::string& label) {
  if (host.channel_queue != nullptr) host.channel_queue->drop_webview(label);
}

void evaluate_script(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lumeto::bridge
