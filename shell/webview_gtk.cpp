/*
 * Creates WebKit web views: make_view attaches the label to the web context of its data directory,
 * registers the local and bridge schemes when claim_scheme allows, builds the view with its own
 * content manager, then stores a ViewRecord on the view and adds it to the webviews registry.
 * Every failure after the attach detaches the label again. The record is owned by the view's
 * object data and read back through view_record, and a destroy handler drops the view from both
 * registries. create_webview packs a new view into a window's box and loads its start address.
 */
#include <cstdlib>

#include "bridge/bridge_gtk.hpp"
#include "content/local_asset.hpp"
#include "content/local_scheme_gtk.hpp"
#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "platform/url.hpp"
#include "settings/app_settings.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {
namespace {

// Holds only the app pointer for the automation signals; it is handed to connect_owned together
// with the connection.
struct AutomationData {
  App* app;
};

// Null when the main label is not in the registry.
WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
  // WebDriver drives the main window's own view; no other view is ever created for it.
  auto* ad = static_cast<AutomationData*>(data);
  auto entry = ad->app->webviews().find(std::string(settings::kMainLabel));
  return entry ? entry->view : nullptr;
}

// Tells the WebDriver session the app's display name and package version, then routes its view
// requests to the main window's view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  const AppContext& context = static_cast<AutomationData*>(data)->app->context();
  webkit_application_info_set_name(info, std::string(context.settings->display_name).c_str());
  const auto& version = context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
}

// Each context made here gets the app's download handling; `first` comes from web_data().attach.
GRef<WebKitWebContext> make_context(App& app, const std::optional<std::string>& dir, bool first) {
  auto context = webdata::create_web_context(dir);
  app.downloads().attach(context.get());
  // Only the first context of the process may be driven, and only on request.
  if (first && webdata::automation_requested(std::getenv(settings::kAutomationVariable))) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    connect_owned(context.get(), "automation-started", G_CALLBACK(on_automation_started),
                  std::make_unique<AutomationData>(AutomationData{&app}));
  }
  return context;
}

// The object-data key under which make_view stores the record and view_record reads it back.
constexpr char kRecordKey[] = "lumeto-view-record";

// However the view goes (a page's close request, its window's end), the registries forget it at
// once, so no event, lookup or command reaches a destroyed view.
void on_view_destroy(GtkWidget* widget, gpointer data) {
  auto* r = static_cast<ViewRecord*>(data);
  auto entry = r->app->webviews().find(r->label);
  // Skips the cleanup when the registry has no entry for the label or holds another widget under
  // it, so a newer view with the same label is left alone.
  if (!entry || GTK_WIDGET(entry->view) != widget) return;
  r->app->web_data().detach(r->data_directory, r->label);
  r->app->webviews().remove(r->label);
}

// The one reader of the web-view switches.
void apply_settings(WebKitWebView* view, const settings::WebViewSwitches& w) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(s, w.javascript);
  webkit_settings_set_enable_developer_extras(s, w.developer_extras);
  webkit_settings_set_javascript_can_access_clipboard(s, w.javascript_clipboard);
  webkit_settings_set_enable_webgl(s, w.webgl);
  webkit_settings_set_enable_webaudio(s, w.webaudio);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, w.back_forward_gestures);
  webkit_settings_set_enable_page_cache(s, w.page_cache);
  const std::string agent(w.user_agent.value_or(""));
  // An unset user agent passes null, which restores WebKit's default string; otherwise the local
  // copy keeps c_str valid for the call.
  webkit_settings_set_user_agent(s, w.user_agent ? agent.c_str() : nullptr);
  webkit_input_method_context_set_enable_preedit(webkit_web_view_get_input_method_context(view),
                                                 w.input_preedit);
}

}  // namespace

Result<ViewRecord*> make_view(App& app, const ViewMaking& making) {
  const std::string& label = making.label;
  std::optional<std::string> dir = webdata::resolve_web_data_dir();
  auto context =
      app.web_data().attach(dir, label, [&app](const std::optional<std::string>& d, bool first) {
        return make_context(app, d, first);
      });
  // The scheme is registered only when claim_scheme returns true for this directory, so views
  // sharing a context do not register it a second time.
  if (app.web_data().claim_scheme(dir, std::string(settings::kLocalScheme))) {
    // The local scheme answers with the origin of the first web view on this context.
    std::string origin = "null";
    if (auto start = url::parse(making.start); start && start->scheme() != "data") {
      auto host = start->host_record();
      if (host) origin = content::page_origin(start->scheme(), *host, start->port_number());
    }
    if (auto s = content::register_local_scheme(context.get(), app.context().assets, origin); !s) {
      app.web_data().detach(dir, label);
      return error(s.error());
    }
  }
  if (app.web_data().claim_scheme(dir, std::string(settings::kBridgeScheme))) {
    if (auto s = bridge::register_bridge_scheme(app.bridge_host(), context.get()); !s) {
      app.web_data().detach(dir, label);
      return error(s.error());
    }
  }
  auto manager = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  bridge::attach_bridge(app.bridge_host(), manager.get(), label);
  auto policies = GRef<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  // Only a view built on its own context is marked as automated; a related view takes its opener's
  // process and context instead.
  bool automated = webkit_web_context_is_automation_allowed(context.get());
  // A page's new window shares its opener's process and context, so that window.opener and
  // postMessage reach the page that opened it.
  GtkWidget* widget =
      making.related != nullptr
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", making.related,
                                    "user-content-manager", manager.get(), "website-policies",
                                    policies.get(), nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                    "user-content-manager", manager.get(), "website-policies",
                                    policies.get(), "is-controlled-by-automation", automated,
                                    nullptr));
  if (widget == nullptr) {
    app.web_data().detach(dir, label);
    return error("cannot create the web view");
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  apply_settings(view, app.context().main_view->webview);
  // The app's one zoom level, which the user may have changed since start-up.
  webkit_web_view_set_zoom_level(view, app.zoom_percent() / 100.0);

  auto* record = new ViewRecord();
  record->app = &app;
  record->view = view;
  record->label = label;
  record->start_address = making.start;
  record->data_directory = dir;
  record->child = making.child;
  record->scripts_of = making.scripts_of;
  record->filter = making.filter;
  record->new_window_filter = making.new_window_filter;
  // Freed at the view's finalisation, after dispose has disconnected every handler below.
  g_object_set_data_full(G_OBJECT(view), kRecordKey, record, delete_owned<ViewRecord>);
  attach_close_handling(*record);
  attach_context_menu(view);
  attach_notifications(*record);
  attach_view_handlers(*record, manager.get());
  attach_file_drops(*record);
  if (auto s = app.webviews().add(label, WebViewEntry{view, making.window_label, dir}); !s) {
    // Never shown: the view goes, and with it its record.
    g_object_ref_sink(widget);
    g_object_unref(widget);
    app.web_data().detach(dir, label);
    return error(s.error());
  }
  // The handler is connected only after a successful add, so a failed add never reaches
  // on_view_destroy.
  g_signal_connect(widget, "destroy", G_CALLBACK(on_view_destroy), record);
  return record;
}

Status<> create_webview(App& app, GtkWindow* window, GtkContainer* container,
                        const WindowSpec& spec) {
  ViewMaking making;
  making.label = spec.label;
  making.window_label = spec.label;
  making.start = spec.url;
  making.filter = spec.navigation_filter;
  making.new_window_filter = spec.new_window_filter;
  auto made = make_view(app, making);
  // On failure nothing is packed, because make_view has already undone its attachments.
  if (!made) return error(made.error());
  ViewRecord* record = *made;
  GtkWidget* widget = GTK_WIDGET(record->view);
  gtk_box_pack_start(GTK_BOX(container), widget, TRUE, TRUE, 0);
  // Loading starts before the widget is shown, and focus goes to the view so that keys reach the
  // page.
  webkit_web_view_load_uri(record->view, spec.url.c_str());
  (void)window;
  gtk_widget_show(widget);
  gtk_widget_grab_focus(widget);
  return ok();
}

ViewRecord* view_record(WebKitWebView* view) {
  // Null for views made elsewhere, since only make_view sets this key.
  return static_cast<ViewRecord*>(g_object_get_data(G_OBJECT(view), kRecordKey));
}

void add_load_hook(WebKitWebView* view, LoadHook hook) {
  // A view without a record ignores the hook, which is then dropped.
  if (ViewRecord* record = view_record(view)) record->load_hooks.push_back(std::move(hook));
}

}  // namespace lumeto::shell
