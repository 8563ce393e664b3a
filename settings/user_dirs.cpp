/*
 * Resolves the user's XDG base directories and the app's folders under them. Lookups read through
 * an Environment, whose process() form takes the user's values and the password database's home.
 * base_dir chooses a variable and a home-relative fallback, app_dir appends the identifier, and
 * base_directory turns the codes of kBaseDirectories into these results. use_private_cache_dir is
 * the only function here that changes the environment.
 */
#include "settings/user_dirs.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/user_environment.hpp"
#include "settings/app_settings.hpp"

namespace lumeto::settings {
namespace {

std::optional<std::string> password_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, and 16384 bytes is used then. Any lookup error,
  // missing entry or empty home gives none.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::string join(std::string base, std::string_view part) {
  // Adds a slash only when one is missing: join("/home/u/", ".cache") and join("/home/u",
  // ".cache") both give "/home/u/.cache".
  if (base.empty() || base.back() != '/') base += '/';
  base += part;
  return base;
}

}  // namespace

Environment Environment::process() {
  return Environment{
      // The user's values, also where the app changed one for its own processes.
      [](const char* name) { return user_variable(name); },
      password_database_home,
  };
}

Result<std::string> home_dir(const Environment& env) {
  // An empty HOME counts as unset.
  if (auto home = env.variable("HOME"); home && !home->empty()) return *home;
  if (auto home = env.password_home()) return *home;
  return error("unknown path");
}

Result<std::string> base_dir(UserDir which, const Environment& env) {
  // These defaults also serve kLocalData and kLog, so both sit under XDG_DATA_HOME, like kData.
  const char* variable = "XDG_DATA_HOME";
  std::string_view fallback = ".local/share";
  if (which == UserDir::kConfig) {
    variable = "XDG_CONFIG_HOME";
    fallback = ".config";
  } else if (which == UserDir::kCache) {
    variable = "XDG_CACHE_HOME";
    fallback = ".cache";
  } else if (which == UserDir::kState) {
    variable = "XDG_STATE_HOME";
    fallback = ".local/state";
  }
  // A relative value is ignored, as if unset; so is one that is not UTF-8, which the web engine
  // cannot keep apart from the name it turns it into (it stores under the replaced name).
  if (auto value = env.variable(variable);
      value && !value->empty() && value->front() == '/' &&
      g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
    // Example: XDG_CONFIG_HOME=cfg is relative, so with HOME=/home/u the result is
    // /home/u/.config.
    return *value;
  }
  auto home = home_dir(env);
  if (!home) return error(home.error());
  return join(*home, fallback);
}

Result<std::string> app_dir(UserDir which, const Environment& env) {
  auto base = base_dir(which, env);
  if (!base) return error(base.error());
  std::string dir = join(*base, kAppSettings.identifier);
  // With HOME=/home/u and no XDG_DATA_HOME, this gives /home/u/.local/share, then the identifier,
  // then logs.
  if (which == UserDir::kLog) dir = join(dir, "logs");
  return dir;
}

Result<std::string> web_data_dir(const Environment& env) {
  return app_dir(UserDir::kLocalData, env);
}

bool engine_can_store_in(std::string_view dir) {
  return g_utf8_validate(dir.data(), static_cast<gssize>(dir.size()), nullptr);
}

Result<std::string> use_private_cache_dir() {
  // The value is read before the override, and user_variable keeps reporting the user's value
  // afterwards, so a second call yields the same folder. On failure nothing is overridden.
  auto dir = app_dir(UserDir::kCache, Environment::process());
  if (!dir) return error(dir.error());
  override_variable("XDG_CACHE_HOME", *dir);
  return *dir;
}

// Never defined: a name missing from the table stops the build where code_of() reaches it.
void not_a_base_directory_name();

namespace {

// The code of a name of the table, at compile time.
consteval std::uint64_t code_of(std::string_view name) {
  for (const auto& d : kBaseDirectories) {
    if (d.name == name) return d.code;
  }
  not_a_base_directory_name();
  return 0;
}

}  // namespace

std::optional<std::uint64_t> base_directory_code(std::string_view name) {
  for (const auto& d : kBaseDirectories) {
    if (d.name == name) return d.code;
  }
  return std::nullopt;
}

Result<std::string> base_directory(std::uint64_t code, const Environment& env) {
  switch (code) {
    // Each label is code_of evaluated at compile time, so a misspelt name stops the build. Codes
    // with no case here, such as AUDIO, reach default.
    case code_of("CACHE"):
      return base_dir(UserDir::kCache, env);
    case code_of("CONFIG"):
      return base_dir(UserDir::kConfig, env);
    case code_of("DATA"):
      return base_dir(UserDir::kData, env);
    case code_of("LOCALDATA"):
      return base_dir(UserDir::kLocalData, env);
    case code_of("TEMP"):
      // TEMP comes from GLib, not from env, so a test Environment does not change it.
      return std::string(g_get_tmp_dir());
    case code_of("APPCONFIG"):
      return app_dir(UserDir::kConfig, env);
    case code_of("APPDATA"):
      return app_dir(UserDir::kData, env);
    case code_of("APPLOCALDATA"):
      return app_dir(UserDir::kLocalData, env);
    case code_of("APPCACHE"):
      return app_dir(UserDir::kCache, env);
    case code_of("APPLOG"):
      return app_dir(UserDir::kLog, env);
    case code_of("HOME"):
      return home_dir(env);
    default:
      return error("unknown path");
  }
}

}  // namespace lumeto::settings
