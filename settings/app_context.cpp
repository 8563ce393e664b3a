#include "settings/app_context.hpp"

namespace lumeto {

Result<AppContext> build_app_context() {
  AppContext context;
  auto package = build_package_metadata();
  if (!package) return error(package.error());
  context.package = std::move(*package);
  return context;
}

}  // namespace lumeto
