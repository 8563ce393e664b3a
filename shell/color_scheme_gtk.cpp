/*
 * Follows the desktop's light/dark preference through the settings portal on the session bus. One
 * shared state holds the connection. `connecting` stops a second connection attempt, and
 * `read_pending` remembers a read asked for before the bus arrived, sent once it does. The
 * portal's Read reply and its SettingChanged signal both pass through `prefers_dark` to `apply`,
 * which sets GTK's prefer-dark flag for the whole process. Everything is asynchronous, and
 * failures leave the toolkit's own setting in place.
 */
#include "shell/color_scheme_gtk.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gref.hpp"
#include "platform/log.hpp"

namespace lumeto::shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct State {
  GRef<GDBusConnection> bus;
  bool connecting = false;
  bool read_pending = false;
};

State& state() {
  // A function-local static gives one connection state for the process.
  static State s;
  return s;
}

void apply(bool dark) {
  log::debug(dark ? "colour scheme: dark" : "colour scheme: light");
  // GTK 3 keeps the preference in the process-wide settings, so every open window follows it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The portal wraps the value in one or two variant layers depending on its version.
bool prefers_dark(GVariant* value) {
  g_autoptr(GVariant) v = g_variant_ref(value);
  // For example, v(v(u 1)) is unwrapped twice to u 1.
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  // Only the value 1 means dark. Any other number, or a value of another type, is applied as
  // light.
  return g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(v) == 1;
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // No portal: the toolkit's own setting stays.
    log::debug(std::string("colour scheme portal not readable: ") + error->message);
    return;
  }
  g_autoptr(GVariant) value = nullptr;
  // The reply type was fixed to "(v)" in the call, so this format always matches.
  g_variant_get(reply, "(v)", &value);
  apply(prefers_dark(value));
}

void send_read() {
  g_dbus_connection_call(state().bus.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
  // The type is checked first because `g_variant_get` needs its format to match the value.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  // Changes to other portal settings are ignored.
  if (g_strcmp0(ns, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) return;
  apply(prefers_dark(value));
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  State& s = state();
  // This is cleared before the failure check, so after a failed attempt a later call can try to
  // connect again.
  s.connecting = false;
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    log::error(std::string("Unable to receive theme changed events: ") + error->message);
    return;
  }
  s.bus = GRef<GDBusConnection>::adopt(bus);
  // Only the portal itself may change the theme: the sender is part of the match.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  if (s.read_pending) {
    // The pending read is sent only after the subscription, so a change arriving after this read's
    // answer is not missed.
    s.read_pending = false;
    send_read();
  }
}

}  // namespace

void follow_color_scheme() {
  State& s = state();
  // A call while connected or already connecting does nothing.
  if (s.bus || s.connecting) return;
  s.connecting = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

void read_color_scheme() {
  State& s = state();
  if (s.bus) {
    send_read();
    return;
  }
  // With no bus yet, the read is remembered and sent from `on_bus` once the connection exists.
  s.read_pending = true;
  follow_color_scheme();
}

}  // namespace lumeto::shell
