#include "bridge/plugins/app_plugin.hpp"

#include "bridge/plugins/args.hpp"

namespace lumeto::bridge {

bool AppPlugin::handle_command(Invocation& inv) {
  const std::string& c = inv.command;
  if (c == "version") {
    inv.respond(BridgeResponse::ok_value(info_.version));
  } else if (c == "name") {
    inv.respond(BridgeResponse::ok_value(info_.name));
  } else if (c == "identifier") {
    inv.respond(BridgeResponse::ok_value(info_.identifier));
  } else if (c == "shell_version") {
    inv.respond(BridgeResponse::ok_value(info_.shell_version));
  } else if (c == "bundle_type") {
    inv.respond(BridgeResponse::ok_value(info_.bundle_type ? nlohmann::json(*info_.bundle_type)
                                                           : nlohmann::json(nullptr)));
  } else if (c == "supports_multiple_windows") {
    inv.respond(BridgeResponse::ok_value(true));
  } else if (c == "register_listener" || c == "remove_listener") {
    auto event = string_argument(inv, "event", true);
    if (!event) {
      inv.respond(BridgeResponse::fail(event.error()));
      return true;
    }
    const bool add = c == "register_listener";
    auto id = unsigned_argument(inv, add ? "handler" : "channelId", true);
    if (!id) {
      inv.respond(BridgeResponse::fail(id.error()));
      return true;
    }
    {
      std::lock_guard lock(mutex_);
      auto& set = listeners_[**event];
      if (add) {
        set.insert(**id);
      } else {
        set.erase(**id);
      }
    }
    inv.respond(BridgeResponse::ok_value(nullptr));
  } else {
    return false;
  }
  return true;
}

std::set<std::uint64_t> AppPlugin::listeners(const std::string& event) const {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  return it == listeners_.end() ? std::set<std::uint64_t>{} : it->second;
}

}  // namespace lumeto::bridge
