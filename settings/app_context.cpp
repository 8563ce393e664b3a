/*
 * Assembles the start-up bundle: package metadata first, returning its error text unchanged on
 * failure, then a const permission authority from the compiled tables, held by shared pointer.
 */
#include "settings/app_context.hpp"

namespace lumeto {

Result<AppContext> build_app_context() {
  AppContext context;
  auto package = build_package_metadata();
  if (!package) return error(package.error());
  context.package = std::move(*package);
  context.authority = std::shared_ptr<const bridge::PermissionAuthority>(
      new bridge::PermissionAuthority(bridge::PermissionAuthority::compiled()));
  return context;
}

}  // namespace lumeto
