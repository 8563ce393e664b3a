#include "bridge/bridge_gtk.hpp"

#include <libsoup/soup.h>

#include "bridge/dispatch.hpp"
#include "bridge/message.hpp"
#include "settings/names.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/scheme.hpp"
#include "platform/gref.hpp"
#include "platform/url.hpp"
#include "platform/worker_pool.hpp"

namespace lumeto::bridge {
namespace {

constexpr const char* kScheme = settings::kBridgeScheme.data();

std::optional<std::string> serialize_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

DispatchEnvironment dispatch_environment(const BridgeHost& host) {
  DispatchEnvironment env;
  env.invoke_key = host.invoke_key;
  env.authority = host.authority;
  env.find_plugin = [plugins = host.plugins](std::string_view name) { return plugins->find(name); };
  return env;
}


// ---- Scheme transport -----------------------------------------------------------------------------

Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  auto owned = GRef<GInputStream>::adopt(stream);
  std::uint8_t chunk[1024];
  while (true) {
    gssize n = g_input_stream_read(owned.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  g_autoptr(GBytes) bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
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
  in.body = read_body(request);

  auto label = host.label_of(webkit_uri_scheme_request_get_web_view(request));
  PostOutcome outcome = handle_bridge_post(in, label.has_value(), serialize_url);
  if (auto* immediate = std::get_if<SchemeResponse>(&outcome)) {
    finish(request, *immediate);
    return;
  }
  auto owned = GRef<WebKitURISchemeRequest>::share(request);
  dispatch_command(dispatch_environment(host), WebviewLabels{*label, *label},
                   std::get<BridgeRequest>(std::move(outcome)),
                   [owned](const std::string&, BridgeResponse response, std::uint32_t,
                           std::uint32_t) {
                     auto answer = std::make_shared<SchemeResponse>(scheme_answer(response));
                     // The engine's request is finished on the main thread only.
                     run_on_main([owned, answer] { finish(owned.get(), *answer); });
                   });
}

// ---- Message transport ----------------------------------------------------------------------------

struct MessageData {
  const BridgeHost* host;
  std::string label;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* md = static_cast<MessageData*>(data);
  const BridgeHost& host = *md->host;
  WebKitWebView* view = host.view_of(md->label);
  if (view == nullptr) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto message = parse_page_message(text != nullptr ? text : "");
  if (!message) {
    evaluate_script(view, console_error_script(message.error()));
    return;
  }
  // The engine reports the top page's URL whichever frame posted; the invoke key, which only
  // top-frame scripts hold, is the sender check.
  const char* uri = webkit_web_view_get_uri(view);
  bool blocked = message->custom_protocol_ipc_blocked;
  BridgeRequest request = to_bridge_request(std::move(*message), uri != nullptr ? uri : "");
  std::string label = md->label;
  dispatch_command(
      dispatch_environment(host), WebviewLabels{label, label}, std::move(request),
      [&host, label, blocked](const std::string& command, BridgeResponse response,
                             std::uint32_t callback, std::uint32_t error) {
        auto shared = std::make_shared<BridgeResponse>(std::move(response));
        run_on_main([&host, label, blocked, command, shared, callback, error] {
          WebKitWebView* target = host.view_of(label);
          if (target == nullptr) return;
          evaluate_script(target, message_answer_script(command, *shared, callback, error, blocked,
                                                 *host.channel_queue));
        });
      });
}

void free_message_data(gpointer data, GClosure*) { delete static_cast<MessageData*>(data); }

void add_script(WebKitUserContentManager* manager, const std::string& source) {
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
  g_signal_connect_data(manager, "script-message-received::ipc", G_CALLBACK(on_script_message),
                        new MessageData{&host, label}, free_message_data, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(manager, kScheme);
}

void evaluate_script(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lumeto::bridge
