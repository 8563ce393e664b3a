// Follows the desktop's light/dark preference from the settings portal.
#pragma once

namespace lumeto::shell {

// Connects to the session bus in the background and subscribes to the portal's
// "SettingChanged"; nothing here waits. Failures are only logged.
void follow_color_scheme();

// Asks the portal for the current preference and applies the answer when it comes.
void read_color_scheme();

}  // namespace lumeto::shell
