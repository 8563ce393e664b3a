// Showing items in the desktop's file manager over the session bus.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::desktop {

// Asks org.freedesktop.FileManager1 to show the items (canonical paths). When that fails and
// there is at least one item, asks the desktop portal to open the directory of the first one.
Status<> show_items_on_bus(GDBusConnection* bus, const std::vector<std::string>& canonical);

// Makes the paths canonical (the first failure is the answer, before any bus traffic), then
// connects to the bus and calls `show_items_on_bus`. Blocking: call it from a worker thread. An
// empty `bus_address` means the session bus.
Status<> reveal_items_in_dir(const std::vector<std::string>& paths,
                             const std::string& bus_address = {});

}  // namespace lumeto::desktop
