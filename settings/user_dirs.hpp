// Per-user directories of the application, following the XDG Base Directory rules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace lumeto::settings {

// Where directory rules read the environment from; tests supply their own. process() gives the
// user's values, also of variables the app has changed for its own processes.
struct Environment {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<std::optional<std::string>()> password_home;  // home of the current uid

  static Environment process();
};

enum class UserDir { kConfig, kData, kLocalData, kCache, kLog, kState };

// HOME when set and not empty, else the password database's home for the current user.
Result<std::string> home_dir(const Environment& env);

// The user's base directory for `which` (no identifier appended).
Result<std::string> base_dir(UserDir which, const Environment& env);

// base directory / identifier (and "/logs" for kLog).
Result<std::string> app_dir(UserDir which, const Environment& env);

// Where the web engine keeps the application's cookies, storage and caches.
Result<std::string> web_data_dir(const Environment& env);

// Whether the web engine stores under `dir` itself: it turns a name that is not UTF-8 into
// another one, so the folder it uses would not be the one the app locks and keeps private.
bool engine_can_store_in(std::string_view dir);

// Gives the app's processes a cache folder of their own, app_dir(kCache): XDG_CACHE_HOME is
// pointed there, so the engine's sandbox binds that folder instead of the user's whole cache
// folder. The user's value stays what Environment::process() reports. Call first thing in main,
// before GLib or GTK read the environment and before any thread starts. Returns the folder (not
// made here), or why the user's cache folder is unknown (then nothing changes).
Result<std::string> use_private_cache_dir();

// Base-directory codes, as page scripts pass them to the path commands, and the names that scope
// entries give them as path variables ("$APPDATA/...").
struct BaseDirectoryName {
  std::string_view name;
  std::uint64_t code;
};
inline constexpr std::array<BaseDirectoryName, 23> kBaseDirectories = {{
    {"AUDIO", 1},     {"CACHE", 2},    {"CONFIG", 3},     {"DATA", 4},     {"LOCALDATA", 5},
    {"DOCUMENT", 6},  {"DOWNLOAD", 7}, {"PICTURE", 8},    {"PUBLIC", 9},   {"VIDEO", 10},
    {"RESOURCE", 11}, {"TEMP", 12},    {"APPCONFIG", 13}, {"APPDATA", 14}, {"APPLOCALDATA", 15},
    {"APPCACHE", 16}, {"APPLOG", 17},  {"DESKTOP", 18},   {"EXE", 19},     {"FONT", 20},
    {"HOME", 21},     {"RUNTIME", 22}, {"TEMPLATE", 23},
}};

// The code of a base-directory name (exact, upper case), or none.
std::optional<std::uint64_t> base_directory_code(std::string_view name);

// The directory behind a base-directory code; "unknown path" for a code this build does not
// resolve.
Result<std::string> base_directory(std::uint64_t code, const Environment& env);

}  // namespace lumeto::settings
