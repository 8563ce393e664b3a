/*
 * Routes GLib structured logging. `write` tags each message with the "lumeto" domain and a syslog
 * PRIORITY field. The writer installed by `install_log_writer` passes other domains to GLib's
 * default writer. For its own domain it prints to stderr only when G_MESSAGES_DEBUG names "lumeto"
 * or "all", and drops every level otherwise, errors included.
 */
#include "platform/log.hpp"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace lumeto::log {
namespace {

constexpr const char* kDomain = "lumeto";

// Read again for each message, so changes to the variable take effect at once. Words split on
// commas or spaces, e.g. "gtk,lumeto" gives true; empty words from doubled separators simply fail
// to match.
bool domain_enabled() {
  const char* names = std::getenv("G_MESSAGES_DEBUG");
  if (names == nullptr) return false;
  std::string_view list(names);
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find_first_of(", ", pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view word = list.substr(pos, end - pos);
    if (word == kDomain || word == "all") return true;
    pos = end + 1;
  }
  return false;
}

GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  const char* domain = nullptr;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = static_cast<const char*>(fields[i].value);
      break;
    }
  }
  if (domain == nullptr || std::strcmp(domain, kDomain) != 0) {
    return g_log_writer_default(level, fields, n_fields, nullptr);
  }
  if (!domain_enabled()) return G_LOG_WRITER_HANDLED;
  // FALSE asks for plain text without terminal colour codes.
  g_autofree char* line = g_log_writer_format_fields(level, fields, n_fields, FALSE);
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void write(Level level, std::string_view message) {
  // GLib's ERROR level aborts the process, so error diagnostics travel as CRITICAL with the
  // syslog priority of an error.
  GLogLevelFlags flags = G_LOG_LEVEL_DEBUG;
  const char* priority = "7";
  switch (level) {
    case Level::kDebug:
      flags = G_LOG_LEVEL_DEBUG;
      priority = "7";
      break;
    case Level::kInfo:
      flags = G_LOG_LEVEL_INFO;
      priority = "6";
      break;
    case Level::kWarning:
      flags = G_LOG_LEVEL_WARNING;
      priority = "4";
      break;
    case Level::kError:
      flags = G_LOG_LEVEL_CRITICAL;
      priority = "3";
      break;
  }
  std::string text(message);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", kDomain, -1},
      {"PRIORITY", priority, -1},
      {"MESSAGE", text.c_str(), -1},
  };
  g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
}

// Process-wide: it replaces the writer for every domain, not only this one's.
void install_log_writer() {
  g_log_set_writer_func(writer, nullptr, nullptr);
}

}  // namespace lumeto::log
