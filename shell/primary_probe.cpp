#include "shell/primary_probe.hpp"

#include <gio/gio.h>

#include <string>

namespace lumeto::shell {
namespace {

// Long enough for a busy but working instance, short enough that a user is not kept waiting.
constexpr int kPrimaryAnswerMs = 5000;

}  // namespace

Result<Unit> primary_answers(const std::string& app_id) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return ok();
  // GApplication's object path: the id with dots as slashes.
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, app_id.c_str(), path.c_str(), "org.gtk.Actions", "DescribeAll", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPrimaryAnswerMs, nullptr, &error);
  if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return lumeto::error(app_id + " sent no answer on the session bus in " +
                         std::to_string(kPrimaryAnswerMs / 1000) +
                         " s; end that process or wait until it responds");
  }
  return ok();
}

}  // namespace lumeto::shell
