// Starting a desktop program that outlives the call and is never waited for.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace lumeto::desktop {

// Runs `program` (searched on PATH) with the one argument `argument`, its standard streams on
// the null device, in a session of its own, as a grandchild that the init process reaps. Waits
// only for the short-lived intermediate process. The error is the operating system's text for
// why the program could not be started (e.g. "No such file or directory").
Status<> start_detached(const std::string& program, const std::string& argument);

}  // namespace lumeto::desktop
