#include "webdata/web_context_gtk.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "platform/log.hpp"
#include "settings/user_dirs.hpp"
#include "webdata/sandbox_probe.hpp"

namespace lumeto::webdata {
namespace {

// The engine starts a bus proxy beside each sandboxed web process; when the session bus address
// names no bus, that proxy fails and the engine ends the whole app. Such a session runs its web
// content unsandboxed instead (one warning). No address at all is fine: there is nothing to proxy.
bool session_bus_allows_sandbox() {
  static const bool allows = [] {
    g_autofree char* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return true;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus != nullptr) return true;
    report_unsandboxed(std::string("web content runs without the engine's sandbox: the session bus "
                                   "at ") +
                       address + " cannot be reached (" + error->message +
                       "); start the app in a desktop session, or correct or unset "
                       "DBUS_SESSION_BUS_ADDRESS");
    return false;
  }();
  return allows;
}

}  // namespace

std::optional<std::string> resolve_web_data_dir() {
  auto dir = settings::web_data_dir(settings::Environment::process());
  if (!dir) {
    log::error(
        "failed to resolve the app local data directory, the webview falls back to its default "
        "data directory: " +
        dir.error());
    return std::nullopt;
  }
  return *dir;
}

GRef<WebKitWebContext> create_web_context(const std::optional<std::string>& dir) {
  GRef<WebKitWebContext> context;
  if (dir) {
    // The directory holds the session cookies: owner-only, also when an older run left it wider.
    if (g_mkdir_with_parents(dir->c_str(), 0700) != 0) {
      log::error("cannot create the web data directory " + *dir);
    }
    g_chmod(dir->c_str(), 0700);
    // The name as it is: start-up has made sure it is UTF-8, so the engine stores in this very
    // folder, the one that is locked and kept private.
    const char* path = dir->c_str();
    auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", path, "base-cache-directory", path, nullptr));
    g_autofree char* cookies = g_build_filename(path, "cookies", nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies,
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    context = GRef<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
  } else {
    context = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
  }
  // Web processes run in the engine's sandbox wherever bubblewrap can set it up, so a flaw reached
  // from a page does not reach the user's files. This must happen before the context starts its
  // first web process; the engine binds what it needs itself (its data directories included) and
  // the app's own schemes, bridge and file drops are served from this process, so nothing is added.
  if (sandbox_usable() && session_bus_allows_sandbox()) {
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  }
  webkit_web_context_set_automation_allowed(context.get(), FALSE);
  return context;
}

}  // namespace lumeto::webdata
