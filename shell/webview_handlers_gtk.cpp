// Signal handlers of every web view: navigation filter, page-load hooks, side mouse buttons and
// real input.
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

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // A response the engine cannot show (an octet stream without a file name, say) is saved as a
  // download instead of being dropped without a word; the rest keeps the engine's defaults.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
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
  // New-window decisions keep the engine's defaults.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* r = static_cast<ViewRecord*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return FALSE;

  auto parsed = url::parse(uri);
  if (!parsed) {
    // Nothing we cannot read is shown or handed on.
    log::debug("navigation to an unparsable address cancelled");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  // WebDriver's clicks and keys reach the engine without passing GDK: under automation (a test
  // switch, never the product's normal mode) the engine's flag is all there is to go by.
  if (gesture && webkit_web_view_is_controlled_by_automation(view)) {
    r->input.pressed(UserInput::Clock::now());
  }
  bool allow = !r->filter || r->filter(NavigationEvent{*parsed, gesture, r->document, r->input});
  if (allow && r->app->webviews().find(r->label)) {
    for (bridge::Plugin* plugin : r->app->plugins().ordered()) {
      if (!plugin->on_navigation(*parsed)) {
        allow = false;
        break;
      }
    }
  }
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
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
  for (const LoadHook& hook : r->load_hooks) hook(*r, event);
}

// ---- Page messages ------------------------------------------------------------------------------

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  if (ViewRecord* r = view_record(view)) {
    bridge::handle_script_message(r->app->bridge_host(), view, r->label, result);
  }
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

// Seen before the engine's own handlers, and never consumed: the page still gets every event.
gboolean on_input_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& input = static_cast<ViewRecord*>(data)->input;
  const auto now = UserInput::Clock::now();
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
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
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &record);
  for (const char* signal : {"button-press-event", "button-release-event", "key-press-event",
                             "key-release-event", "touch-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(on_input_event), &record);
  }
  // The content manager may outlive the view: the handler goes with the view.
  g_signal_connect_object(manager, "script-message-received::ipc", G_CALLBACK(on_script_message),
                          view, GConnectFlags(0));
}

}  // namespace lumeto::shell
