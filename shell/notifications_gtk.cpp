// Desktop notifications for the service's own pages: the permission request is granted only to
// them (every other permission request is refused), and each notification a page shows goes to
// the desktop's notification service (org.freedesktop.Notifications) under the app's name and
// icon. A click on it raises the window and reaches the page's onclick.
#include <map>

#include "platform/gref.hpp"
#include "platform/log.hpp"
#include "platform/url.hpp"
#include "settings/app_settings.hpp"
#include "shell/notices.hpp"
#include "shell/view_record.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {
namespace {

constexpr char kBusName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// The notifications on the desktop, by the service's id. Main thread only.
struct Shown {
  GRef<WebKitNotification> notification;
  WebKitWebView* view;  // forgotten with the view
};

struct Desktop {
  GRef<GDBusConnection> bus;
  std::map<guint32, Shown> shown;
  guint action_signal = 0;
  guint closed_signal = 0;
};

Desktop& desktop() {
  // Never destroyed: nothing of the engine is released after the toolkit has gone.
  static Desktop* d = new Desktop;
  return *d;
}

std::string text_or_empty(const gchar* text) {
  return text != nullptr ? text : "";
}

// The view is gone: its notifications can no longer reach it.
void on_view_gone(gpointer, GObject* view) {
  auto& shown = desktop().shown;
  for (auto it = shown.begin(); it != shown.end();) {
    it = reinterpret_cast<GObject*>(it->second.view) == view ? shown.erase(it) : std::next(it);
  }
}

bool from_service(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  auto page = url::parse(uri);
  return page && may_notify(*page, settings::kAppSettings.service_domains);
}

std::optional<guint32> id_of(WebKitNotification* n) {
  for (auto& [id, s] : desktop().shown) {
    if (s.notification.get() == n) return id;
  }
  return std::nullopt;
}

void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer) {
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  auto it = desktop().shown.find(id);
  if (it == desktop().shown.end()) return;
  log::debug("notification clicked");
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(it->second.view));
  if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
  // The page's onclick; the notification stays the page's to close.
  GRef<WebKitNotification> n = it->second.notification;
  webkit_notification_clicked(n.get());
}

void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer) {
  guint32 id = 0, reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  auto it = desktop().shown.find(id);
  if (it == desktop().shown.end()) return;
  // Forgotten first: the page's onclose must not close it on the desktop again.
  GRef<WebKitNotification> n = it->second.notification;
  desktop().shown.erase(it);
  webkit_notification_close(n.get());
}

GDBusConnection* bus_for(App& app) {
  Desktop& d = desktop();
  if (!d.bus) {
    GDBusConnection* c = g_application_get_dbus_connection(G_APPLICATION(app.gtk_app()));
    if (c == nullptr) return nullptr;
    d.bus = GRef<GDBusConnection>::share(c);
    d.action_signal =
        g_dbus_connection_signal_subscribe(c, kBusName, kInterface, "ActionInvoked", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_action, nullptr, nullptr);
    d.closed_signal = g_dbus_connection_signal_subscribe(
        c, kBusName, kInterface, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_closed, nullptr, nullptr);
  }
  return d.bus.get();
}

// The page closed it (or left): it goes from the desktop too.
void on_page_closed(WebKitNotification* n, gpointer) {
  auto id = id_of(n);
  if (!id) return;
  desktop().shown.erase(*id);
  if (desktop().bus) {
    g_dbus_connection_call(desktop().bus.get(), kBusName, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", *id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
}

struct Pending {
  GRef<WebKitNotification> notification;
  GRef<WebKitWebView> view;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    log::debug(std::string("notification not shown: ") + error->message);
    webkit_notification_close(p->notification.get());
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  log::debug("notification shown");
  g_signal_connect(p->notification.get(), "closed", G_CALLBACK(on_page_closed), nullptr);
  WebKitWebView* view = p->view.get();
  bool watched = false;
  for (const auto& [other, s] : desktop().shown) watched = watched || s.view == view;
  if (!watched) g_object_weak_ref(G_OBJECT(view), on_view_gone, nullptr);
  desktop().shown[id] = Shown{std::move(p->notification), view};
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* n, gpointer data) {
  auto* record = static_cast<ViewRecord*>(data);
  // Handled in every case: the engine has no notifications of its own to fall back to.
  if (!from_service(view)) {
    log::debug("notification refused: not the service's page");
    webkit_notification_close(n);
    return TRUE;
  }
  if (!record->notices.allow(NoticeRate::Clock::now())) {
    log::debug("notification refused: too many");
    webkit_notification_close(n);
    return TRUE;
  }
  GDBusConnection* bus = bus_for(*record->app);
  if (bus == nullptr) {
    webkit_notification_close(n);
    return TRUE;
  }
  const settings::AppSettings& s = *record->app->context().settings;
  const std::string title =
      notice_text(text_or_empty(webkit_notification_get_title(n)), kNoticeTitleMaxBytes);
  const std::string body =
      notice_text(text_or_empty(webkit_notification_get_body(n)), kNoticeBodyMaxBytes);
  const std::string name(s.display_name);
  const std::string id(s.identifier);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Abrir");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id.c_str()));
  g_dbus_connection_call(
      bus, kBusName, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", name.c_str(), 0u, id.c_str(), title.c_str(), body.c_str(),
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
      new Pending{GRef<WebKitNotification>::share(n), GRef<WebKitWebView>::share(view)});
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && from_service(view)) {
    log::debug("notification permission granted");
    webkit_permission_request_allow(request);
  } else {
    log::debug("permission request refused");
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void attach_notifications(ViewRecord& record) {
  g_signal_connect(record.view, "permission-request", G_CALLBACK(on_permission_request), &record);
  g_signal_connect(record.view, "show-notification", G_CALLBACK(on_show_notification), &record);
}

}  // namespace lumeto::shell
