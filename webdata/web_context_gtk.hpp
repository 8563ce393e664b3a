// Web contexts over the persistent web data directory.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gref.hpp"
#include "webdata/web_data_store.hpp"

namespace lumeto::webdata {

using ContextTable = WebDataStoreTable<GRef<WebKitWebContext>>;

// A context whose website data and caches live in `dir` (text cookie file "cookies" inside it),
// or the engine's default locations when `dir` is unset. Automation starts disallowed; web
// processes run in the engine's sandbox unless bubblewrap cannot run here.
GRef<WebKitWebContext> create_web_context(const std::optional<std::string>& dir);

// The web data directory for a new web view, or unset (with an error diagnostic) when it cannot
// be resolved.
std::optional<std::string> resolve_web_data_dir();

}  // namespace lumeto::webdata
