// Per-user directories of the application, following the XDG Base Directory rules.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace lumeto::settings {

// Where directory rules read the environment from; tests supply their own.
struct Environment {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<std::optional<std::string>()> password_home;  // home of the current uid

  static Environment process();
};

enum class UserDir { kConfig, kData, kLocalData, kCache, kLog };

// HOME when set and not empty, else the password database's home for the current user.
Result<std::string> home_dir(const Environment& env);

// The user's base directory for `which` (no identifier appended).
Result<std::string> base_dir(UserDir which, const Environment& env);

// base directory / identifier (and "/logs" for kLog).
Result<std::string> app_dir(UserDir which, const Environment& env);

// Where the web engine keeps the application's cookies, storage and caches.
Result<std::string> web_data_dir(const Environment& env);

// The directory behind a base-directory code, as page scripts pass it to the path commands and
// scope entries name it through path variables; "unknown path" for any other code.
Result<std::string> base_directory(std::uint64_t code, const Environment& env);

}  // namespace lumeto::settings
