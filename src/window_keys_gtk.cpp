#include "src/window_keys_gtk.hpp"

#include <memory>
#include <string>

#include "platform/gref.hpp"
#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "src/find_bar_gtk.hpp"
#include "src/shortcuts.hpp"

namespace lumeto::app {
namespace {

struct WindowKeys {
  GtkWindow* window;
  WebKitWebView* view;
  FindBar* find;
  bool full_screen = false;       // as the window manager last reported it
  bool our_full_screen = false;   // entered with F11, so Escape leaves it
  bool page_full_screen = false;  // the page's own (an element in full screen)
};

constexpr const char* kDataKey = "lumeto-window-keys";

// Handlers on the view are tied to the window (they go when it goes) and find its keys through it.
WindowKeys* of_window(gpointer window) {
  return static_cast<WindowKeys*>(g_object_get_data(G_OBJECT(window), kDataKey));
}

// One print dialog at a time, whichever key asked for it.
bool printing = false;

struct PrintJob {
  GRef<GtkWindow> window;
  GRef<WebKitWebView> view;
};

gboolean print_now(gpointer data) {
  std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
  auto operation = GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(job->view.get()));
  log::debug("print dialog opened");
  // Returns once the dialog has closed; printing itself goes on after that.
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation.get(), job->window.get());
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    log::debug("print dialog closed: printing");
    // The operation ends when the page has gone to the printer.
    g_signal_connect(operation.get(), "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                     nullptr);
    operation.release();
  } else {
    log::debug("print dialog closed: cancelled");
  }
  printing = false;
  return G_SOURCE_REMOVE;
}

void toggle_full_screen(WindowKeys* wk) {
  // The page's own full screen is left the page's way (Escape, its own button).
  if (wk->page_full_screen) return;
  if (wk->full_screen) {
    gtk_window_unfullscreen(wk->window);
  } else {
    wk->our_full_screen = true;
    gtk_window_fullscreen(wk->window);
  }
}

void run(WindowKeys* wk, Shortcut s) {
  switch (s) {
    case Shortcut::kNone:
    case Shortcut::kReload:  // the view's recovery takes these before the page
    case Shortcut::kReloadBypassingCache:
      return;
    case Shortcut::kFind:
      open_find_bar(wk->find);
      return;
    case Shortcut::kFindNext:
    case Shortcut::kFindPrevious:
      find_step(wk->find, s == Shortcut::kFindNext);
      return;
    case Shortcut::kEscape:
      if (!close_find_bar(wk->find) && wk->full_screen && wk->our_full_screen) {
        gtk_window_unfullscreen(wk->window);
      }
      return;
    case Shortcut::kPrint:
      // From the event loop, not from inside the key's own dispatch: the dialog runs its own.
      if (!printing) {
        printing = true;
        g_idle_add(print_now, new PrintJob{GRef<GtkWindow>::share(wk->window),
                                           GRef<WebKitWebView>::share(wk->view)});
      }
      return;
    case Shortcut::kFullScreen:
      toggle_full_screen(wk);
      return;
    case Shortcut::kBack:
      if (webkit_web_view_can_go_back(wk->view)) webkit_web_view_go_back(wk->view);
      return;
    case Shortcut::kForward:
      if (webkit_web_view_can_go_forward(wk->view)) webkit_web_view_go_forward(wk->view);
      return;
  }
}

// Connected after the window's own handler: a key reaches it only when nothing consumed it. A
// key pressed on the page goes to the web process first; the engine hands back what the page
// did not consume (no preventDefault, no default action) and propagates it again from the
// window, and that second pass is the one that gets here.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* wk = static_cast<WindowKeys*>(data);
  const Shortcut s = shortcut_for(event->keyval, key_modifiers(event), KeyPlace::kWindow);
  if (s == Shortcut::kNone) return FALSE;
  log::debug("key: " + std::string(shortcut_name(s)));
  run(wk, s);
  return TRUE;
}

// Alt+Left and Alt+Right never come back from the engine: its own default for an arrow key
// (scrolling) counts as consuming it, whether the page can scroll or not. So these two act before
// the page, as the reload keys do.
gboolean on_key_before_page(GtkWidget*, GdkEventKey* event, gpointer window) {
  const Shortcut s = shortcut_for(event->keyval, key_modifiers(event), KeyPlace::kBeforePage);
  // The reload keys belong to the view's recovery, which knows what to load when nothing is shown.
  if (s != Shortcut::kBack && s != Shortcut::kForward) return FALSE;
  log::debug("key: " + std::string(shortcut_name(s)));
  run(of_window(window), s);
  return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* wk = static_cast<WindowKeys*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) == 0) return FALSE;
  wk->full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (!wk->full_screen) wk->our_full_screen = false;
  log::debug(wk->full_screen ? "full screen on" : "full screen off");
  return FALSE;
}

gboolean on_page_full_screen(WebKitWebView*, gpointer window) {
  of_window(window)->page_full_screen = true;
  return FALSE;  // the engine makes the window full screen itself
}

gboolean on_page_full_screen_end(WebKitWebView*, gpointer window) {
  of_window(window)->page_full_screen = false;
  return FALSE;
}

}  // namespace

unsigned key_modifiers(const GdkEventKey* event) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  unsigned m = 0;
  if (mods & GDK_CONTROL_MASK) m |= kCtrl;
  if (mods & GDK_SHIFT_MASK) m |= kShift;
  if (mods & GDK_MOD1_MASK) m |= kAlt;
  if (mods & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) m |= kOther;
  return m;
}

void attach_window_keys(GtkWindow* window, WebKitWebView* view) {
  auto* wk = new WindowKeys{window, view, attach_find_bar(view)};
  g_object_set_data_full(G_OBJECT(window), kDataKey, wk, delete_owned<WindowKeys>);
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_key_press), wk);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), wk);
  g_signal_connect_object(view, "key-press-event", G_CALLBACK(on_key_before_page), window,
                          GConnectFlags(0));
  g_signal_connect_object(view, "enter-fullscreen", G_CALLBACK(on_page_full_screen), window,
                          GConnectFlags(0));
  g_signal_connect_object(view, "leave-fullscreen", G_CALLBACK(on_page_full_screen_end), window,
                          GConnectFlags(0));
}

}  // namespace lumeto::app
