/*
 * Keeps a mutex-guarded map from numeric ids to shared resources, together with the "resources"
 * plugin whose `close` command removes an entry by id. add, find, close and size each take the
 * mutex for their whole map access. Ids come from a counter that stops instead of wrapping, and
 * the ids arriving from pages are range-checked to 32 bits before lookup.
 */
#include "bridge/plugins/resources.hpp"

#include <limits>

#include "bridge/arguments.hpp"

namespace lumeto::bridge {

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  if (exhausted_) return error("no resource ids left");
  const ResourceId rid = next_;
  // After the largest id is handed out, the counter is not incremented, so it cannot wrap to 0.
  // With first = UINT32_MAX, one add returns UINT32_MAX and the next add fails.
  if (next_ == std::numeric_limits<ResourceId>::max()) {
    exhausted_ = true;
  } else {
    ++next_;
  }
  entries_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

Status<> ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> gone;  // released after the lock: a resource may own others
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return error(bad_resource_text(rid));
    // Moving the pointer out means the resource's destructor can only run when `gone` leaves
    // scope, after the lock is released. A destructor that closes other entries therefore does not
    // try to lock the non-recursive mutex a second time.
    gone = std::move(it->second);
    entries_.erase(it);
  }
  return ok();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string bad_resource_text(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

Result<ResourceId> resource_id_argument(const Invocation& inv, std::string_view name) {
  auto rid = args::required<std::uint64_t>(inv, name);
  if (!rid) return error(rid.error());
  // Ids arrive as 64-bit numbers. A value such as 4294967296 is rejected rather than truncated to
  // 0.
  if (*rid > UINT32_MAX) {
    return error(invalid_args_text(
        name, inv.command, "invalid value: integer `" + std::to_string(*rid) + "`, expected u32"));
  }
  return static_cast<ResourceId>(*rid);
}

struct ResourcesPlugin::Commands {
  using P = ResourcesPlugin;
  static constexpr auto kRows = std::to_array<Command<P>>({
      {"close", &P::close, {{"rid", ArgType::kUnsigned}}},
  });
};

bool ResourcesPlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv);
}

void ResourcesPlugin::close(Invocation& inv) {
  answer(inv, [&]() -> Result<nlohmann::json> {
    // Reads the "rid" argument. Success answers JSON null; an unknown id answers the
    // bad_resource_text message.
    auto rid = resource_id_argument(inv);
    if (!rid) return error(rid.error());
    auto closed = table_->close(*rid);
    if (!closed) return error(closed.error());
    return nlohmann::json(nullptr);
  }());
}

}  // namespace lumeto::bridge
