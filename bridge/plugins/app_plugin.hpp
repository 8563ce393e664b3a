// The "app" plugin: application information and app-level listeners.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"

namespace lumeto::bridge {

struct AppInfo {
  std::string name;                        // settings::PackageMetadata name
  std::string version;                     // settings::PackageMetadata version, as text
  std::string identifier;                  // settings::AppSettings identifier
  std::string shell_version;               // version of the window and web-view shell
  std::optional<std::string> bundle_type;  // package kind; null when unknown
};

class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(AppInfo info) : info_(std::move(info)) {}
  std::string_view name() const override { return "app"; }
  bool handle_command(Invocation& inv) override;

  // Callback ids registered for an app-level event.
  std::set<std::uint64_t> listeners(const std::string& event) const;

 private:
  void version(Invocation& inv);
  void app_name(Invocation& inv);
  void identifier(Invocation& inv);
  void shell_version(Invocation& inv);
  void bundle_type(Invocation& inv);
  void supports_multiple_windows(Invocation& inv);
  void register_listener(Invocation& inv);
  void remove_listener(Invocation& inv);
  Result<nlohmann::json> change_listener(const Invocation& inv, bool add);

  struct Commands;  // the command table, in the .cpp

  AppInfo info_;
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::uint64_t>> listeners_;
};

}  // namespace lumeto::bridge
