// Spell checking in the pages' text fields, with suggestions in the context menu.
#pragma once

#include <webkit2/webkit2.h>

namespace lumeto::app {

// Turns spell checking on for `view`'s web context once the view's first page has loaded:
// turning it on costs the main thread some tens of milliseconds, which start-up does not wait
// for. A language without a dictionary is dropped; with none left, Spanish; with no Spanish
// dictionary either, nothing is marked.
void check_spelling_after_first_load(WebKitWebView* view);

}  // namespace lumeto::app
