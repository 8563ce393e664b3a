// The resource table shared by the image and menu plugins, and the "resources" plugin that closes
// entries of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

using ResourceId = std::uint32_t;

// Anything a page holds by resource id.
class Resource {
 public:
  virtual ~Resource() = default;
};

// Resources by id; ids count up from 1 and are never reused in a process. Once the last id is
// given out, adding fails instead of wrapping.
class ResourceTable {
 public:
  // `first` is the first id handed out (tests start near the end).
  explicit ResourceTable(ResourceId first = 1) : next_(first) {}
  Result<ResourceId> add(std::shared_ptr<Resource> resource);

  // The resource under `rid` when it exists and is a T.
  template <typename T>
  std::shared_ptr<T> get(ResourceId rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }
  std::shared_ptr<Resource> find(ResourceId rid) const;

  // Removes the entry; the resource itself lives on while something else (a menu) holds it.
  Status<> close(ResourceId rid);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  ResourceId next_;
  bool exhausted_ = false;
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
};

std::string bad_resource_text(ResourceId rid);

// The resource id argument `name` (required).
Result<ResourceId> resource_id_argument(const Invocation& inv, std::string_view name = "rid");

// Plugin "resources": `close` with `rid`.
class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "resources"; }
  bool handle_command(Invocation& inv) override;

 private:
  void close(Invocation& inv);

  struct Commands;  // the command table, in the .cpp

  std::shared_ptr<ResourceTable> table_;
};

}  // namespace lumeto::bridge
