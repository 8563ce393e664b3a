// The start-up bundle: everything compiled in that the shell consumes, assembled once.
#pragma once

#include <memory>

#include "bridge/permission_authority.hpp"
#include "platform/result.hpp"
#include "settings/app_settings.hpp"
#include "settings/package_metadata.hpp"

namespace lumeto {

struct AppContext {
  const AppSettings* settings = &kAppSettings;
  PackageMetadata package;
  std::shared_ptr<const bridge::PermissionAuthority> authority;
};

Result<AppContext> build_app_context();

}  // namespace lumeto
