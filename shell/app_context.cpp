/*
 * Assembles the start-up context from compiled-in settings, package metadata built from them, the
 * default icon, the compiled permission authority and the given assets; fails only when the
 * metadata cannot be built.
 */
#include "shell/app_context.hpp"

namespace lumeto::shell {

Result<AppContext> build_app_context(content::AssetBundle assets) {
  AppContext context{&settings::kAppSettings, &settings::kMainView, {}, nullptr, nullptr,
                     std::move(assets)};
  auto package = settings::build_package_metadata(*context.settings);
  if (!package) return error(package.error());
  context.package = std::move(*package);
  context.window_icon = &settings::default_window_icon();
  context.authority = std::shared_ptr<const bridge::PermissionAuthority>(
      new bridge::PermissionAuthority(bridge::PermissionAuthority::compiled()));
  return context;
}

}  // namespace lumeto::shell
