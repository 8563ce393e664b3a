// Printing a window's page through the engine's print dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumeto::app {

// Opens the print dialog for `view` over `window`, from the event loop; nothing while a print
// dialog is open, whichever window asked for it.
void print_page(GtkWindow* window, WebKitWebView* view);

}  // namespace lumeto::app
