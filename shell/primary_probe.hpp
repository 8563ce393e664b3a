// Whether the instance already running on the session bus answers, before registering beside it.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace lumeto::shell {

// Whether the instance that owns `app_id` on the session bus answers a call that its main thread
// handles (the action listing GApplication's registration asks for), within a few seconds. Ok
// when it answers, when no instance runs, and when there is no session bus (registration then
// decides on its own).
Result<Unit> primary_answers(const std::string& app_id);

}  // namespace lumeto::shell
