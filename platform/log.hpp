// Diagnostics in the "lumeto" log domain. Silent unless G_MESSAGES_DEBUG names "lumeto" or "all";
// then every level goes to standard error (see install_log_writer()).
#pragma once

#include <string_view>

namespace lumeto::log {

enum class Level { kDebug, kInfo, kWarning, kError };

void write(Level level, std::string_view message);
inline void debug(std::string_view m) {
  write(Level::kDebug, m);
}
inline void info(std::string_view m) {
  write(Level::kInfo, m);
}
inline void warning(std::string_view m) {
  write(Level::kWarning, m);
}
inline void error(std::string_view m) {
  write(Level::kError, m);
}

// Routes GLib structured logging: the "lumeto" domain by the rule above, every other domain to
// GLib's default writer. Call once, first thing in main().
void install_log_writer();

}  // namespace lumeto::log
