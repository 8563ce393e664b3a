/*
 * Resolves an existing path with realpath into a PATH_MAX buffer, refusing embedded NULs that
 * c_str would silently truncate.
 */
#include "platform/file_path.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace lumeto {

Result<std::string> canonical_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return error(std::strerror(EINVAL));
  char buf[PATH_MAX];
  // The copy supplies the terminating NUL that a string_view lacks.
  if (::realpath(std::string(path).c_str(), buf) == nullptr) return error(std::strerror(errno));
  return std::string(buf);
}

}  // namespace lumeto
