/*
 * Keeps the user's own values of environment variables that the process overrides, so an
 * environment for child processes can be built from them. override_variable saves the value, or
 * its absence, the first time a name is overridden and then calls setenv. Later overrides keep
 * that first saved value. user_variable and user_environment read the saved table before the live
 * environment.
 */
#include "platform/user_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace lumeto {
namespace {

struct Saved {
  std::string name;
  std::optional<std::string> value;  // unset when the user had not set it
};

// Written only before any thread starts; read-only afterwards.
std::vector<Saved>& saved() {
  static std::vector<Saved> table;
  return table;
}

const Saved* find_saved(std::string_view name) {
  for (const auto& s : saved()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace

void override_variable(const char* name, const std::string& value) {
  if (find_saved(name) == nullptr) {
    const char* old = std::getenv(name);
    saved().push_back(Saved{name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
  }
  ::setenv(name, value.c_str(), 1);
}

std::optional<std::string> user_variable(const char* name) {
  if (const Saved* s = find_saved(name)) return s->value;
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Output order is untouched environ entries, then saved originals not named in changes, then
// changes. An overridden variable the user never set is left out. Example: with PATH overridden
// and no changes, the user's PATH comes back.
std::vector<std::string> user_environment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  auto changed = [&](std::string_view name) {
    return find_saved(name) != nullptr ||
           std::any_of(changes.begin(), changes.end(),
                       [&](const auto& c) { return c.first == name; });
  };
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (!changed(entry.substr(0, entry.find('=')))) out.emplace_back(entry);
  }
  for (const auto& s : saved()) {
    bool replaced = std::any_of(changes.begin(), changes.end(),
                                [&](const auto& c) { return c.first == s.name; });
    if (s.value && !replaced) out.push_back(s.name + "=" + *s.value);
  }
  for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
  return out;
}

}  // namespace lumeto
