/*
 * Turns on spell checking after the first finished load. A load hook runs turn_on once. turn_on
 * reads GLib's language names and sets what spelling_languages makes of them. It then reads back
 * the languages the engine kept, retries with kFallbackSpelling when none remain, and logs the
 * result with the time it took.
 */
#include "app/spelling_gtk.hpp"

#include <string>
#include <vector>

#include "app/spelling.hpp"
#include "platform/log.hpp"
#include "shell/view_record.hpp"

namespace lumeto::app {
namespace {

std::string joined(const gchar* const* languages) {
  std::string out;
  for (; languages != nullptr && *languages != nullptr; ++languages) {
    if (!out.empty()) out += ", ";
    out += *languages;
  }
  // Gives the log "none" for a null or empty list, for example when even the fallback had no
  // dictionary.
  return out.empty() ? "none" : out;
}

void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const gchar*> list;
  for (const std::string& l : languages) list.push_back(l.c_str());
  // The engine takes a null-terminated array, and the pointers borrow from `languages`, which must
  // outlive the call.
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

void turn_on(WebKitWebContext* context) {
  const gint64 start = g_get_monotonic_time();
  std::vector<std::string> names;
  for (const gchar* const* l = g_get_language_names(); *l != nullptr; ++l) names.emplace_back(*l);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  set_languages(context, spelling_languages(names));
  // The engine keeps only the languages it has dictionaries for.
  const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
  if (kept == nullptr || *kept == nullptr) {
    set_languages(context, {std::string(kFallbackSpelling)});
    kept = webkit_web_context_get_spell_checking_languages(context);
  }
  // The calls load the dictionaries on this thread: their cost shows in the log.
  log::debug("spell checking on: " + joined(kept) + " (" +
             std::to_string((g_get_monotonic_time() - start) / 1000) + " ms)");
}

}  // namespace

void check_spelling_after_first_load(WebKitWebView* view) {
  // `done` lives in the mutable closure, so only the first WEBKIT_LOAD_FINISHED acts. The hook
  // stays registered and returns at once after that.
  shell::add_load_hook(view, [done = false](shell::ViewRecord& r, WebKitLoadEvent event) mutable {
    if (done || event != WEBKIT_LOAD_FINISHED) return;
    done = true;
    WebKitWebContext* context = webkit_web_view_get_context(r.view);
    // A context already checking spelling is left as it is, so its languages are not set again.
    if (!webkit_web_context_get_spell_checking_enabled(context)) turn_on(context);
  });
}

}  // namespace lumeto::app
