// The per-process table of web contexts, one per distinct web data directory.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace lumeto::webdata {

// `Context` is the engine's context handle (a GObject reference in the app, a plain value in
// tests), so the bookkeeping stays free of the toolkit.
template <typename Context>
class WebDataStoreTable {
 public:
  using Key = std::optional<std::string>;  // no directory is a key of its own
  using ContextFactory = std::function<Context(const Key& dir, bool first_store)>;

  struct Store {
    Key data_directory;
    Context context;
    std::set<std::string> users;
    std::set<std::string> registered_schemes;
  };

  // Returns the context for `dir`, creating its store (through `make`) on first use, and records
  // `label` as a user. `make` learns whether this is the table's first store, which is the only
  // one allowed to take WebDriver automation.
  Context attach(const Key& dir, const std::string& label, const ContextFactory& make) {
    std::lock_guard lock(mutex_);
    auto it = stores_.find(dir);
    if (it == stores_.end()) {
      bool first = stores_.empty();
      it = stores_.emplace(dir, Store{dir, make(dir, first), {}, {}}).first;
    }
    it->second.users.insert(label);
    return it->second.context;
  }

  // Marks `scheme` registered on the context of `dir`. Returns true when the caller must register
  // it now (first time on that context), false when it is already there.
  bool claim_scheme(const Key& dir, const std::string& scheme) {
    std::lock_guard lock(mutex_);
    auto it = stores_.find(dir);
    if (it == stores_.end()) return false;
    return it->second.registered_schemes.insert(scheme).second;
  }

  void detach(const Key& dir, const std::string& label) {
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(dir); it != stores_.end()) it->second.users.erase(label);
  }

  // Copy of one store's bookkeeping, for inspection.
  std::optional<Store> find(const Key& dir) const {
    std::lock_guard lock(mutex_);
    auto it = stores_.find(dir);
    if (it == stores_.end()) return std::nullopt;
    return it->second;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return stores_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::map<Key, Store> stores_;
};

// The automation switch (settings::kAutomationVariable): WebDriver may drive the app only when
// it holds exactly "true".
bool automation_requested(const char* value);

}  // namespace lumeto::webdata
