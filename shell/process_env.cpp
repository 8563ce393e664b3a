/*
 * Reports APPIMAGE or APPDIR as suspicious unless the executable runs under temp_dir's ".mount_"
 * folder; trailing slashes are trimmed, so "/tmp/" gives "/tmp/.mount_".
 */
#include "shell/process_env.hpp"

namespace lumeto::shell {

bool appimage_variables_suspicious(const ProcessEnv& env, std::string_view executable_path,
                                   std::string_view temp_dir) {
  if (!env.appimage && !env.appdir) return false;
  std::string mount_prefix(temp_dir);
  while (mount_prefix.size() > 1 && mount_prefix.back() == '/') mount_prefix.pop_back();
  mount_prefix += "/.mount_";
  return !executable_path.starts_with(mount_prefix);
}

}  // namespace lumeto::shell
