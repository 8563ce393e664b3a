// The start-up bundle: everything compiled in that the shell consumes, assembled once.
#pragma once

#include "platform/result.hpp"
#include "settings/app_settings.hpp"
#include "settings/package_metadata.hpp"

namespace lumeto {

struct AppContext {
  const AppSettings* settings = &kAppSettings;
  PackageMetadata package;
};

Result<AppContext> build_app_context();

}  // namespace lumeto
