// The start-up bundle: everything compiled in that the shell consumes, assembled once.
#pragma once

#include <memory>

#include "bridge/permission_authority.hpp"
#include "content/asset_bundle.hpp"
#include "platform/result.hpp"
#include "settings/app_settings.hpp"
#include "settings/package_metadata.hpp"
#include "settings/window_icon.hpp"

namespace lumeto::shell {

struct AppContext {
  const settings::AppSettings* settings = &settings::kAppSettings;
  const settings::MainViewSettings* main_view = &settings::kMainView;
  settings::PackageMetadata package;
  const settings::DefaultWindowIcon* window_icon = nullptr;
  std::shared_ptr<const bridge::PermissionAuthority> authority;
  content::AssetBundle assets;
};

// Takes over the built-in asset table.
Result<AppContext> build_app_context(content::AssetBundle assets);

}  // namespace lumeto::shell
