// The main window's find bar: a search bar above the page that finds text in it through the
// engine's find controller, case-insensitive and wrapping around, with a count of the matches.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumeto::app {

class FindBar;

// Builds a hidden find bar above `view`, in the box that holds the view. The bar belongs to its
// widget and goes with the window.
FindBar* attach_find_bar(WebKitWebView* view);

// Shows the bar with its entry focused and its text selected.
void open_find_bar(FindBar* bar);
// Moves to the next or previous match; opens the bar first when it is closed.
void find_step(FindBar* bar, bool forward);
// Closes the bar and gives the keyboard back to the page: true when it was open.
bool close_find_bar(FindBar* bar);

}  // namespace lumeto::app
