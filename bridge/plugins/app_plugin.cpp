/*
 * Answers the "app" commands: six read-only queries from the AppInfo given at construction, and
 * two commands that add or remove a callback id in a per-event set. The sets live in listeners_,
 * guarded by mutex_, and listeners() hands back a copy so a caller can walk it without holding the
 * lock.
 */
#include "bridge/plugins/app_plugin.hpp"

#include "bridge/arguments.hpp"

namespace lumeto::bridge {

struct AppPlugin::Commands {
  using P = AppPlugin;
  using A = ArgType;
  // Each row gives the command name, the member that runs it and the arguments it declares. The
  // two listener commands name their id key differently: "handler" to register, "channelId" to
  // remove.
  static constexpr auto kRows = std::to_array<Command<P>>({
      {"version", &P::version},
      {"name", &P::app_name},
      {"identifier", &P::identifier},
      {"shell_version", &P::shell_version},
      {"bundle_type", &P::bundle_type},
      {"supports_multiple_windows", &P::supports_multiple_windows},
      {"register_listener",
       &P::register_listener,
       {{"event", A::kString}, {"handler", A::kUnsigned}}},
      {"remove_listener",
       &P::remove_listener,
       {{"event", A::kString}, {"channelId", A::kUnsigned}}},
  });
};

bool AppPlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv);
}

void AppPlugin::version(Invocation& inv) {
  answer(inv, nlohmann::json(info_.version));
}

void AppPlugin::app_name(Invocation& inv) {
  answer(inv, nlohmann::json(info_.name));
}

void AppPlugin::identifier(Invocation& inv) {
  answer(inv, nlohmann::json(info_.identifier));
}

void AppPlugin::shell_version(Invocation& inv) {
  answer(inv, nlohmann::json(info_.shell_version));
}

void AppPlugin::bundle_type(Invocation& inv) {
  answer(inv, info_.bundle_type ? nlohmann::json(*info_.bundle_type) : nlohmann::json(nullptr));
}

void AppPlugin::supports_multiple_windows(Invocation& inv) {
  answer(inv, nlohmann::json(true));
}

void AppPlugin::register_listener(Invocation& inv) {
  answer(inv, change_listener(inv, true));
}

void AppPlugin::remove_listener(Invocation& inv) {
  answer(inv, change_listener(inv, false));
}

// The event is read before the id, so a missing event is the error reported. Adding an id already
// present, or removing an absent one, changes nothing and still answers null. operator[] leaves an
// entry, possibly an empty set, even when removing from an event never registered.
Result<nlohmann::json> AppPlugin::change_listener(const Invocation& inv, bool add) {
  auto event = args::required<std::string>(inv, "event");
  if (!event) return error(event.error());
  auto id = args::required<std::uint64_t>(inv, add ? "handler" : "channelId");
  if (!id) return error(id.error());
  std::lock_guard lock(mutex_);
  auto& set = listeners_[*event];
  if (add) {
    set.insert(*id);
  } else {
    set.erase(*id);
  }
  return nlohmann::json(nullptr);
}

// Copied under the lock. An event never registered yields an empty set.
std::set<std::uint64_t> AppPlugin::listeners(const std::string& event) const {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  return it == listeners_.end() ? std::set<std::uint64_t>{} : it->second;
}

}  // namespace lumeto::bridge
