// The main window's remembered size and maximised state: a small text file in the user's state
// folder, read once at start and written when the window closes. Plain file handling, no toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "settings/app_settings.hpp"
#include "settings/user_dirs.hpp"
#include "settings/zoom.hpp"

namespace lumeto::settings {

struct WindowState {
  int width = kMainView.width;  // logical pixels, the size when neither maximised nor full screen
  int height = kMainView.height;
  bool maximized = false;
  int zoom = kDefaultZoom;  // percent, one of kZoomSteps
  bool operator==(const WindowState&) const = default;
};

struct MonitorSize {
  int width = 0, height = 0;  // logical pixels: the monitor's work area (without panels)
};

// Larger files are not ours: they are refused unread.
inline constexpr std::size_t kWindowStateMaxBytes = 4096;

// The file's text: "width=<n>", "height=<n>", "maximized=true|false" and "zoom=<percent>" (may be
// missing: 100), one a line. Blank lines
// and lines starting with '#' are skipped; other well-formed keys are ignored (a later version may
// add some). Anything else, a repeated or missing size, or a number that is not plain decimal is
// an error.
Result<WindowState> parse_window_state(std::string_view text);
std::string format_window_state(const WindowState& state);

// What the window opens with: the state read, except that a size below the window's minimum or
// larger than `monitor` falls back to the default size (the maximised state stays), and a zoom
// level off the steps becomes the nearest one. Without a state (first start, unreadable or
// corrupt file) the default, not maximised. The default size itself is cut to `monitor` when it
// is larger (a small screen, or a large scale factor).
WindowState usable_window_state(const std::optional<WindowState>& read, MonitorSize monitor);

// The window's minimum size on `monitor`: the usual minimum, cut to the monitor when it is
// smaller, so that the window always fits.
MonitorSize minimum_window_size(MonitorSize monitor);

// <state folder>/<application id>/window-state
Result<std::string> window_state_path(const Environment& env);

// The parsed file; an error when it is missing, not a regular file (a FIFO or a device is
// refused without waiting on it), unreadable, too large or corrupt.
Result<WindowState> read_window_state(const std::string& path);

// Writes the file atomically (a new file beside it, synced, renamed over it), creating its folder
// (private to the user) when needed.
Status<> write_window_state(const std::string& path, const WindowState& state);

}  // namespace lumeto::settings
