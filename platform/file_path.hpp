// File-system path helpers shared by the desktop hand-off and the opener's scope test.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace lumeto {

// The canonical form of an existing path (links resolved, absolute), or the system's error text.
// A NUL byte is refused: it would cut the path short and name another file.
Result<std::string> canonical_path(std::string_view path);

}  // namespace lumeto
