// Signal handlers of every web view, each connected once here and given the view's record:
// navigation filter, new windows, page loads and their failures, the web process's end, side mouse
// buttons, real input and the keys before the page.
#include <nlohmann/json.hpp>

#include "bridge/bridge_gtk.hpp"
#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "platform/url.hpp"
#include "shell/view_record.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {
namespace {

// ---- Navigation ---------------------------------------------------------------------------------

// The view's address as the engine names it, parsed; an address we cannot read is none.
std::optional<url::Url> parse_uri(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// WebDriver's clicks and keys reach the engine without passing GDK: under automation (a test
// switch, never the product's normal mode) the engine's flag is all there is to go by.
void credit_automation(ViewRecord& r, bool gesture) {
  if (gesture && webkit_web_view_is_controlled_by_automation(r.view)) {
    r.input.pressed(UserInput::Clock::now());
  }
}

bool room_for_a_child(App& app) {
  return count_child_windows(app) < kMaxChildWindows;
}

// A link the user clicked with Ctrl, Shift or the middle button: where a browser opens a new tab
// or window, an in-app address opens in a child window and anything else goes to the desktop.
bool new_window_click(ViewRecord& r, WebKitNavigationAction* action, const url::Url& address,
                      bool gesture) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return false;
  }
  const guint mods = webkit_navigation_action_get_modifiers(action);
  if (!asks_for_new_window(webkit_navigation_action_get_mouse_button(action),
                           (mods & GDK_CONTROL_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0)) {
    return false;
  }
  if (!r.new_window_filter) return false;
  const NewWindowEvent event{NavigationEvent{address, gesture, r.document, r.input, Frame::kMain},
                             room_for_a_child(*r.app)};
  if (r.new_window_filter(event)) open_child_window(r, address.href());
  return true;
}

// Which frame's rules a navigation meets before its response. A form's data never goes to an
// outside address unasked: a submission (or any request that is not a plain GET) is decided as
// the top document's, whichever frame sent it. Anything else may be a sub-frame's.
Frame frame_rules(WebKitNavigationAction* action) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  const char* method =
      webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
  const bool carries_data = type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED ||
                            (method != nullptr && g_strcmp0(method, "GET") != 0);
  return carries_data ? Frame::kMain : Frame::kUnknown;
}

bool plugins_allow(ViewRecord& r, const url::Url& address) {
  if (!r.app->webviews().find(r.label)) return true;
  for (bridge::Plugin* plugin : r.app->plugins().ordered()) {
    if (!plugin->on_navigation(address)) return false;
  }
  return true;
}

gboolean on_navigation_action(ViewRecord* r, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return FALSE;

  auto parsed = parse_uri(uri);
  if (!parsed) {
    // Nothing we cannot read is shown or handed on.
    log::debug("navigation to an unparsable address cancelled");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  credit_automation(*r, gesture);
  if (new_window_click(*r, action, *parsed, gesture)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  bool allow = !r->filter || r->filter(NavigationEvent{*parsed, gesture, r->document, r->input,
                                                       frame_rules(action)});
  if (allow) allow = plugins_allow(*r, *parsed);
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The engine names the frame only here: a top-document load that the navigation filter let pass
// as possibly a sub-frame's is checked again under the main frame's rules.
// A response the engine cannot show (an octet stream without a file name, say) is saved as a
// download instead of being dropped without a word.
gboolean download_unshowable(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const guint status =
      webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
  if (status < 200 || status >= 300 ||
      webkit_response_policy_decision_is_mime_type_supported(response)) {
    return FALSE;
  }
  webkit_policy_decision_download(decision);
  return TRUE;
}

gboolean on_response(ViewRecord* r, WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
      !r->filter) {
    return download_unshowable(decision);
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  auto parsed = parse_uri(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  if (!parsed) return FALSE;
  // Whatever the user did is spent or stale by now: these are the rules without input.
  if (r->filter(NavigationEvent{*parsed, false, r->document, r->input, Frame::kMain})) {
    return download_unshowable(decision);  // otherwise the engine's own answer
  }
  log::debug("main-frame response outside the app refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return on_navigation_action(r, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return on_response(r, decision);
    default:
      // A new-window decision keeps the engine's default: the window itself is decided in
      // "create".
      return FALSE;
  }
}

// ---- New windows --------------------------------------------------------------------------------

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // window.open() without an address opens an empty page the opener may write to.
  auto parsed = parse_uri(uri == nullptr || *uri == '\0' ? "about:blank" : uri);
  if (!parsed || !r->new_window_filter) return nullptr;
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  credit_automation(*r, gesture);
  const NewWindowEvent event{NavigationEvent{*parsed, gesture, r->document, r->input, Frame::kMain},
                             room_for_a_child(*r->app)};
  if (!r->new_window_filter(event)) {
    log::debug("new window refused");
    return nullptr;
  }
  return create_child_view(*r, action, parsed->href());
}

// ---- Page loads ---------------------------------------------------------------------------------

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  using Stage = bridge::Plugin::PageLoad::Stage;
  Stage stage;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      stage = Stage::kStarted;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      stage = Stage::kCommitted;
      r->document = r->document.next();
      const char* uri = webkit_web_view_get_uri(view);
      r->committed_address = uri != nullptr ? uri : "";
      r->web_process_gone = false;
      // A new document: nothing the old one asked or left behind may reach it.
      r->close_gate.reset();
      bridge::document_committed(r->app->bridge_host(), r->label);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      stage = Stage::kFinished;
      break;
    default:
      return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const bridge::Plugin::PageLoad load{stage, r->label, uri != nullptr ? uri : "", r->document};
  for (bridge::Plugin* plugin : r->app->plugins().ordered()) plugin->on_page_load(load);
  if (r->behaviour) r->behaviour->load_changed(*r, event);
  for (const LoadHook& hook : r->load_hooks) hook(*r, event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  return r->behaviour && r->behaviour->load_failed(*r, uri, error);
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  return r->behaviour && r->behaviour->tls_failed(*r, uri);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  if (r->behaviour) r->behaviour->web_process_ended(*r, reason);
}

// ---- Page messages ------------------------------------------------------------------------------

// The views that run on the scripts and message channel of `label`'s view: the engine gives a
// page's new window (a related view) its opener's, whatever it was made with. Only the view
// itself when none does.
std::vector<WebKitWebView*> views_sharing_channel(App& app, WebKitWebView* view,
                                                  const std::string& label) {
  std::vector<WebKitWebView*> sharing{view};
  for (auto& [other, entry] : app.webviews().all()) {
    const ViewRecord* record = view_record(entry.view);
    if (record != nullptr && record->scripts_of == label) sharing.push_back(entry.view);
  }
  return sharing;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  ViewRecord* r = view_record(view);
  if (r == nullptr) return;
  // The engine does not say which view posted: while a child window shares this channel, a
  // message may be the child's, and is refused (the bridge's scheme requests name their view
  // and keep working).
  const std::vector<WebKitWebView*> sharing = views_sharing_channel(*r->app, view, r->label);
  if (sharing.size() > 1) {
    log::debug("bridge message refused: a child window shares the channel");
    bridge::refuse_shared_message(r->app->bridge_host(), sharing, result);
    return;
  }
  bridge::handle_script_message(r->app->bridge_host(), view, r->label, result);
}

// ---- Side mouse buttons -------------------------------------------------------------------------

constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

gboolean on_side_button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  if (event->button != kBackButton && event->button != kForwardButton) return FALSE;
  auto* r = static_cast<ViewRecord*>(data);
  // GTK follows the second press of a double click with an extra 2BUTTON_PRESS (and 3BUTTON_PRESS
  // for a triple): no press of its own, only the count the release reports.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
    r->side_clicks = event->type == GDK_2BUTTON_PRESS ? 2 : 3;
    return TRUE;
  }
  const bool press = event->type == GDK_BUTTON_PRESS;
  if (press) r->side_clicks = 1;
  int dom_button = event->button == kBackButton ? 3 : 4;
  // DOM "buttons" bits: back 8, forward 16; a release no longer holds its own button.
  guint state = event->state;
  int buttons = 0;
  if (state & GDK_BUTTON1_MASK) buttons |= 1;
  if (state & GDK_BUTTON3_MASK) buttons |= 2;
  if (state & GDK_BUTTON2_MASK) buttons |= 4;
  int own_bit = event->button == kBackButton ? 8 : 16;
  if (press) buttons |= own_bit;
  const int clicks = r->side_clicks;

  nlohmann::json init = {
      {"bubbles", true},
      {"cancelable", true},
      {"composed", true},
      {"clientX", event->x},
      {"clientY", event->y},
      {"screenX", event->x_root},
      {"screenY", event->y_root},
      {"detail", clicks},
      {"button", dom_button},
      {"buttons", buttons},
      {"ctrlKey", (state & GDK_CONTROL_MASK) != 0},
      {"shiftKey", (state & GDK_SHIFT_MASK) != 0},
      {"altKey", (state & GDK_MOD1_MASK) != 0},
      {"metaKey", (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0},
  };
  std::string script = "(function(){var i=" + init.dump() +
                       ";var t=document.elementFromPoint(i.clientX,i.clientY)||document.body||"
                       "document.documentElement;if(!t)return;i.view=window;t.dispatchEvent(new "
                       "MouseEvent(" +
                       std::string(press ? "'mousedown'" : "'mouseup'") + ",i));})();";
  bridge::evaluate_script(WEBKIT_WEB_VIEW(widget), script);
  // Consumed: the buttons do not move through the history by themselves.
  return TRUE;
}

// ---- Real input ---------------------------------------------------------------------------------

// A key press counts as input, then the window's shortcuts that come before the page may take it.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  r->input.pressed(UserInput::Clock::now());
  return r->keys_before_page && r->keys_before_page(*event);
}

// Seen before the engine's own handlers, and never consumed: the page still gets every event.
gboolean on_input_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& input = static_cast<ViewRecord*>(data)->input;
  const auto now = UserInput::Clock::now();
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      input.pressed(now);
      break;
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_RELEASE:
    case GDK_TOUCH_END:
      input.released(now);
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void attach_view_handlers(ViewRecord& record, WebKitUserContentManager* manager) {
  WebKitWebView* view = record.view;
  // Disconnected by the view's dispose, before the record is freed.
  // The side buttons first: they consume their presses, which do not count as input.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_side_button), &record);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_side_button), &record);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &record);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &record);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &record);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &record);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   &record);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &record);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &record);
  for (const char* signal :
       {"button-press-event", "button-release-event", "key-release-event", "touch-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(on_input_event), &record);
  }
  // The content manager may outlive the view: the handler goes with the view.
  g_signal_connect_object(manager, "script-message-received::ipc", G_CALLBACK(on_script_message),
                          view, GConnectFlags(0));
}

}  // namespace lumeto::shell
