/*
 * Converts the remembered window state between text and WindowState, fits it to a monitor, and
 * reads and writes its file. Reading opens without blocking, keeps only a regular file, reads at
 * most one byte past kWindowStateMaxBytes and parses the text. Writing makes the folder, fills a
 * temporary file beside the target, syncs and closes it, then renames it over the target.
 */
#include "settings/window_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace lumeto::settings {
namespace {

constexpr std::string_view kFileName = "window-state";
// X11 and Wayland sizes are 16-bit at most: anything larger is not a size we wrote.
constexpr int kLargestSize = 32767;

// Only one to five digits pass, so from_chars sees no sign and the value fits an int; "0" and
// "40000" parse but fail the range check.
Result<int> parse_size(std::string_view value) {
  if (value.empty() || value.size() > 5) return error("not a size: " + std::string(value));
  for (char c : value) {
    if (c < '0' || c > '9') return error("not a size: " + std::string(value));
  }
  int n = 0;
  std::from_chars(value.data(), value.data() + value.size(), n);
  if (n <= 0 || n > kLargestSize) return error("size out of range: " + std::string(value));
  return n;
}

std::string errno_text(int e) {
  return std::strerror(e);
}

// mkdir -p with private folders; existing ones are left as they are.
Status<> make_dirs(const std::string& dir) {
  // mkdir runs on every prefix that ends just before a slash, then on the whole path: "/a/b" gives
  // "/a" then "/a/b"; starting at 1 skips the root.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return error("cannot create " + part + ": " + errno_text(errno));
    }
  }
  return ok();
}

Status<> write_all(int fd, std::string_view data) {
  // write may take fewer bytes than asked: the rest goes on the next pass, and an interrupted call
  // is retried.
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

Result<WindowState> parse_window_state(std::string_view text) {
  std::optional<int> width, height;
  std::optional<bool> maximized;
  std::optional<int> zoom;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return error("not a key=value line");
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    // Even keys that are ignored must be lowercase letters, '-' or '_': "Width=1" is an error.
    for (char c : key) {
      if (!((c >= 'a' && c <= 'z') || c == '-' || c == '_')) return error("not a key");
    }
    // Keys matched by none of these branches are skipped; width and height share one branch
    // through a reference to the matching optional.
    if (key == "width" || key == "height") {
      auto& slot = key == "width" ? width : height;
      if (slot) return error("repeated " + std::string(key));
      auto n = parse_size(value);
      if (!n) return error(n.error());
      slot = *n;
    } else if (key == "zoom") {
      if (zoom) return error("repeated zoom");
      auto n = parse_size(value);
      if (!n) return error(n.error());
      zoom = *n;
    } else if (key == "maximized") {
      if (maximized) return error("repeated maximized");
      if (value != "true" && value != "false") return error("maximized is neither true nor false");
      maximized = value == "true";
    }
  }
  // Only the size is required; a missing maximized is false and a missing zoom kDefaultZoom, which
  // usable_window_state still checks.
  if (!width || !height) return error("no size");
  return WindowState{*width, *height, maximized.value_or(false), zoom.value_or(kDefaultZoom)};
}

std::string format_window_state(const WindowState& state) {
  return "width=" + std::to_string(state.width) + "\nheight=" + std::to_string(state.height) +
         "\nmaximized=" + (state.maximized ? "true" : "false") +
         "\nzoom=" + std::to_string(state.zoom) + "\n";
}

MonitorSize minimum_window_size(MonitorSize monitor) {
  MonitorSize min{kMainView.min_width, kMainView.min_height};
  // No monitor known: the usual minimum.
  if (monitor.width > 0 && monitor.height > 0) {
    min.width = std::min(min.width, monitor.width);
    min.height = std::min(min.height, monitor.height);
  }
  return min;
}

// Any size out of bounds is replaced by the default in both dimensions: 3000x900 on a 1920x1080
// monitor gets the default width and height. A 0 in either monitor field means unknown, so there
// is no upper bound and no cut.
WindowState usable_window_state(const std::optional<WindowState>& read, MonitorSize monitor) {
  WindowState state = read.value_or(WindowState{});
  const MonitorSize min = minimum_window_size(monitor);
  const bool known = monitor.width > 0 && monitor.height > 0;
  const bool too_small = state.width < min.width || state.height < min.height;
  const bool too_large = known && (state.width > monitor.width || state.height > monitor.height);
  if (too_small || too_large) {
    state.width = kMainView.width;
    state.height = kMainView.height;
  }
  if (known) {
    state.width = std::min(state.width, monitor.width);
    state.height = std::min(state.height, monitor.height);
  }
  state.zoom = usable_zoom(state.zoom);
  return state;
}

Result<std::string> window_state_path(const Environment& env) {
  auto dir = app_dir(UserDir::kState, env);
  if (!dir) return error(dir.error());
  return *dir + "/" + std::string(kFileName);
}

Result<WindowState> read_window_state(const std::string& path) {
  // Without blocking: opening a FIFO for reading would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return error("cannot open " + path + ": " + errno_text(errno));
  struct stat st {};
  // fstat on the open descriptor checks the file that will actually be read, refusing a FIFO or
  // device the non-blocking open let through.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return error(path + " is not a regular file");
  }
  // One byte over the limit: filling it shows the file is too large without reading further.
  std::vector<char> buffer(kWindowStateMaxBytes + 1);
  std::size_t size = 0;
  while (size < buffer.size()) {
    ssize_t n = read(fd, buffer.data() + size, buffer.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      return error("cannot read " + path + ": " + errno_text(e));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  if (size > kWindowStateMaxBytes) return error(path + " is too large");
  auto state = parse_window_state(std::string_view(buffer.data(), size));
  if (!state) return error(path + " is not a window state: " + state.error());
  return state;
}

Status<> write_window_state(const std::string& path, const WindowState& state) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return error("not an absolute file path: " + path);
  const std::string dir = path.substr(0, slash);
  if (auto s = make_dirs(dir); !s) return s;
  // mkostemp replaces the X's with a unique name and creates the file exclusively; being in the
  // same folder, rename replaces the target in one step.
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return error("cannot create a file in " + dir + ": " + errno_text(errno));
  auto written = write_all(fd, format_window_state(state));
  // Each later step runs only while written is still ok, so the first error is kept; close runs
  // regardless of earlier errors.
  if (written && fsync(fd) != 0) written = error(errno_text(errno));
  if (close(fd) != 0 && written) written = error(errno_text(errno));
  if (written && rename(temp.c_str(), path.c_str()) != 0) written = error(errno_text(errno));
  // On failure the temporary is removed and the file at path is untouched, since rename is the
  // last step.
  if (!written) {
    unlink(temp.c_str());
    return error("cannot write " + path + ": " + written.error());
  }
  return ok();
}

}  // namespace lumeto::settings
