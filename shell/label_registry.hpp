// Label-keyed registry of live windows or web views. Labels are unique.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace lumeto::shell {

// Maps unique labels to values of type T, with every access under one mutex. find and all return
// copies taken under the lock, so callers keep using them after it is released.
template <typename T>
class LabelRegistry {
 public:
  Status<> add(const std::string& label, T value) {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry untouched, so a duplicate label fails and the first value
    // stays.
    if (!entries_.emplace(label, std::move(value)).second) {
      return error("a window or webview with label `" + label + "` already exists");
    }
    return ok();
  }
  void remove(const std::string& label) {
    std::lock_guard lock(mutex_);
    entries_.erase(label);
  }
  std::optional<T> find(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(label);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, T>> all() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, T> entries_;
};

}  // namespace lumeto::shell
