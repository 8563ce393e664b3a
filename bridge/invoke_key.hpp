// The per-process invoke key that every bridge request must carry.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace lumeto::bridge {

// 16 bytes from the system's random source, Z85-encoded: 20 characters.
Result<std::string> make_invoke_key();

}  // namespace lumeto::bridge
