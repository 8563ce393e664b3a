// The "path" plugin: POSIX path helpers for page scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Pure helpers behind the commands.
std::string normalize_path(std::string_view path);  // "." for empty; keeps a trailing "/"
std::string join_paths(const std::vector<std::string>& paths);
std::string resolve_paths(const std::vector<std::string>& paths, std::string_view cwd);
std::string path_dirname(std::string_view path);  // "." when there is no directory
Result<std::string> path_basename(std::string_view path, std::string_view ext = {});
Result<std::string> path_extname(std::string_view path);  // without the dot

class PathPlugin final : public Plugin {
 public:
  // Maps a base-directory code to its directory, or an error text.
  using DirectoryLookup = std::function<Result<std::string>(std::uint64_t directory)>;
  using WorkingDirectory = std::function<std::string()>;

  PathPlugin(DirectoryLookup lookup, WorkingDirectory cwd);
  std::string_view name() const override { return "path"; }
  std::string page_script() const override;
  bool handle_command(Invocation& inv) override;

 private:
  void resolve_directory(Invocation& inv);
  void resolve(Invocation& inv);
  void join(Invocation& inv);
  void normalize(Invocation& inv);
  void dirname(Invocation& inv);
  void extname(Invocation& inv);
  void basename(Invocation& inv);
  void is_absolute(Invocation& inv);

  struct Commands;  // the command table, in the .cpp

  DirectoryLookup lookup_;
  WorkingDirectory cwd_;
};

}  // namespace lumeto::bridge
