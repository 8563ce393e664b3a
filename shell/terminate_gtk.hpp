// The app's end on a stop request (SIGTERM), whatever is on screen.
#pragma once

namespace lumeto::shell {

class App;

// From now on SIGTERM ends `app` at once with status 0, without asking any page.
void end_on_sigterm(App& app);

}  // namespace lumeto::shell
