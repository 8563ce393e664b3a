/*
 * Offers make_invoke_key, which always succeeds with one fixed string.
 */
#pragma once
#include <string>
#include "platform/result.hpp"
namespace lumeto::shell {
inline Result<std::string> make_invoke_key() { return std::string("00000000000000000000"); }
}
