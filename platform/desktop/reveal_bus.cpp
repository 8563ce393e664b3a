/*
 * Shows files in the desktop's file manager over D-Bus. `reveal_items_in_dir` makes the paths
 * canonical, opens a bus connection of its own, runs `show_items_on_bus` and then closes that
 * connection. `show_items_on_bus` turns every path into a file URL and calls FileManager1's
 * ShowItems. If that call fails, it falls back to the portal's OpenDirectory for the first item,
 * which it passes as a file descriptor rather than a name. Every failure becomes the GLib error
 * message.
 */
#include "platform/desktop/reveal_bus.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop/reveal.hpp"
#include "platform/gref.hpp"

namespace lumeto::desktop {
namespace {

Status<> call_show_items(GDBusConnection* bus, const std::vector<std::string>& uris) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
  g_autoptr(GError) err = nullptr;
  // The second argument is an empty startup identifier; a timeout of -1 means the bus's default
  // timeout.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &list, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  // A null reply always comes with `err` set, so the message is there to read.
  if (reply == nullptr) return error(err->message);
  return ok();
}

Status<> call_open_directory(GDBusConnection* bus, const std::string& item) {
  // O_PATH: the portal only needs to know which file it is, not to read it.
  int fd = ::open(item.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return error(std::strerror(errno));
  g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
  g_autoptr(GError) err = nullptr;
  // The returned handle is an index into `fds`, not a descriptor number, so closing `fd` right
  // after is fine.
  const int handle = g_unix_fd_list_append(fds, fd, &err);  // keeps a duplicate
  ::close(fd);
  if (handle < 0) return error(err->message);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // The "h" in the signature carries `handle`, the index into `fds`, which travels alongside the
  // message.
  g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory",
      g_variant_new("(sha{sv})", "", handle, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, fds,
      nullptr, nullptr, &err);
  if (reply == nullptr) return error(err->message);
  return ok();
}

Result<GRef<GDBusConnection>> connect(const std::string& bus_address) {
  g_autoptr(GError) err = nullptr;
  g_autofree char* session = nullptr;
  const char* address = bus_address.c_str();
  // An empty address means the session bus, whose address GLib looks up here.
  if (bus_address.empty()) {
    session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (session == nullptr) return error(err->message);
    address = session;
  }
  // A connection of its own: closed when the call is over, whatever the process shares.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (bus == nullptr) return error(err->message);
  return GRef<GDBusConnection>::adopt(bus);
}

}  // namespace

Status<> show_items_on_bus(GDBusConnection* bus, const std::vector<std::string>& canonical) {
  std::vector<std::string> uris;
  uris.reserve(canonical.size());
  for (const auto& path : canonical) {
    auto uri = file_url_from_path(path);
    if (!uri) return error(uri.error());
    uris.push_back(std::move(*uri));
  }
  auto shown = call_show_items(bus, uris);
  // Success returns at once. With no items there is nothing to fall back on, so the ShowItems
  // error is returned unchanged.
  if (shown || canonical.empty()) return shown;
  return call_open_directory(bus, canonical.front());
}

Status<> reveal_items_in_dir(const std::vector<std::string>& paths,
                             const std::string& bus_address) {
  auto canonical = canonical_paths(paths);
  if (!canonical) return error(canonical.error());
  // The bus calls block: callers run this on a worker thread, never the main thread.
  auto bus = connect(bus_address);
  if (!bus) return error(bus.error());
  Status<> result = show_items_on_bus(bus->get(), *canonical);
  // Closed whether or not showing succeeded; the GRef then drops the last reference on return.
  g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
  return result;
}

}  // namespace lumeto::desktop
