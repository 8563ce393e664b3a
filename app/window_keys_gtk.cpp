#include "app/window_keys_gtk.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/find_bar_gtk.hpp"
#include "app/full_screen_gtk.hpp"
#include "app/print_gtk.hpp"
#include "app/shortcuts.hpp"
#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "settings/zoom.hpp"
#include "shell/view_record.hpp"

namespace lumeto::app {
namespace {

// A reload key the page has not yet answered: if the engine finds the page's process
// unresponsive meanwhile (it waits 3 s for an answer to each key, and on a busy machine its
// notice comes later still), the page is reloaded anyway.
constexpr gint64 kReloadAnswerUs = 10 * G_USEC_PER_SEC;

struct WindowKeys {
  shell::App* app;
  GtkWindow* window;
  WebKitWebView* view;
  FindBar* find;
  FullScreen full_screen;
  settings::WheelZoom wheel;
  Shortcut unanswered_reload = Shortcut::kNone;  // handed to the page, no answer yet
  gint64 unanswered_since = 0;
};

// The page cannot answer a key: one of our own pages is shown, its process has ended, or the
// engine has found it unresponsive.
bool page_stuck(WindowKeys* wk) {
  const shell::ViewRecord* r = shell::view_record(wk->view);
  return (r != nullptr && (r->shown != shell::Shown::kWebPage || r->web_process_gone)) ||
         !webkit_web_view_get_is_web_process_responsive(wk->view);
}

void reload(WindowKeys* wk, bool bypass_cache) {
  wk->unanswered_reload = Shortcut::kNone;
  WebKitWebView* view = wk->view;
  // A hung process would never load anything again: a new one takes over.
  if (!webkit_web_view_get_is_web_process_responsive(view)) {
    log::debug("the page does not answer; ending its process");
    webkit_web_view_terminate_web_process(view);
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || *uri == '\0') {
    // Nothing shown yet (the first load failed before anything committed).
    const shell::ViewRecord* r = shell::view_record(view);
    if (r == nullptr) return;
    const std::string& again =
        r->committed_address.empty() ? r->start_address : r->committed_address;
    if (!again.empty()) webkit_web_view_load_uri(view, again.c_str());
  } else if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
}

void set_zoom(WindowKeys* wk, int percent) {
  wk->app->set_zoom_percent(percent);
  log::debug("zoom: " + std::to_string(wk->app->zoom_percent()) + " %");
}

void run(WindowKeys* wk, Shortcut s) {
  switch (s) {
    case Shortcut::kNone:
      return;
    case Shortcut::kFind:
      open_find_bar(wk->find);
      return;
    case Shortcut::kFindNext:
    case Shortcut::kFindPrevious:
      find_step(wk->find, s == Shortcut::kFindNext);
      return;
    case Shortcut::kEscape:
      if (!close_find_bar(wk->find) && wk->full_screen.on && wk->full_screen.ours) {
        gtk_window_unfullscreen(wk->window);
      }
      return;
    case Shortcut::kPrint:
      print_page(wk->window, wk->view);
      return;
    case Shortcut::kFullScreen:
      toggle_full_screen(wk->full_screen, wk->window);
      return;
    case Shortcut::kBack:
      if (webkit_web_view_can_go_back(wk->view)) webkit_web_view_go_back(wk->view);
      return;
    case Shortcut::kForward:
      if (webkit_web_view_can_go_forward(wk->view)) webkit_web_view_go_forward(wk->view);
      return;
    case Shortcut::kReload:
    case Shortcut::kReloadBypassingCache:
      reload(wk, s == Shortcut::kReloadBypassingCache);
      return;
    case Shortcut::kZoomIn:
      set_zoom(wk, settings::zoom_in(wk->app->zoom_percent()));
      return;
    case Shortcut::kZoomOut:
      set_zoom(wk, settings::zoom_out(wk->app->zoom_percent()));
      return;
    case Shortcut::kZoomReset:
      set_zoom(wk, settings::kDefaultZoom);
      return;
    case Shortcut::kCloseWindow:
      // As the window's close button: the page's leave-page question first.
      gtk_window_close(wk->window);
      return;
    case Shortcut::kQuit: {
      // Every window as by its close button; the app ends when the last one has gone.
      for (auto& [label, window] : wk->app->windows().all()) gtk_window_close(window);
      return;
    }
  }
}

enum class Pass {
  kBeforePage,  // on the view, before the page has seen the key
  kAfterPage,   // in the window, once the page handed it back (or the focus was elsewhere)
};

// The one dispatch of the table.
gboolean dispatch(WindowKeys* wk, GdkEventKey* event, Pass pass) {
  const ShortcutMatch m =
      shortcut_for(shortcut_keyval(event), key_modifiers(event), KeyPlace::kWindow);
  if (m.action == Shortcut::kNone) return FALSE;
  const bool reload_key = m.first == First::kPageUnlessStuck;
  if (pass == Pass::kBeforePage) {
    // An element's own full screen is left by the engine on Escape, after this.
    const KeyState state{wk->full_screen.on && !wk->full_screen.page, page_stuck(wk)};
    if (!taken_before_page(m.first, state)) {
      if (reload_key) {
        wk->unanswered_reload = m.action;
        wk->unanswered_since = g_get_monotonic_time();
      }
      return FALSE;
    }
  } else if (reload_key) {
    wk->unanswered_reload = Shortcut::kNone;
  }
  log::debug("key: " + std::string(shortcut_name(m.action)));
  run(wk, m.action);
  return TRUE;
}

// Connected after the window's own handler: a key reaches it only when nothing consumed it. A
// key pressed on the page goes to the web process first; the engine hands back what the page
// did not consume (no preventDefault, no default action) and propagates it again from the
// window, and that second pass is the one that gets here.
gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  return dispatch(static_cast<WindowKeys*>(data), event, Pass::kAfterPage);
}

// The engine gave up waiting for the page: a reload key it was given is carried out now.
void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* wk = static_cast<WindowKeys*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  log::debug("the page's process does not answer");
  if (wk->unanswered_reload == Shortcut::kNone ||
      g_get_monotonic_time() - wk->unanswered_since > kReloadAnswerUs) {
    return;
  }
  const Shortcut s = wk->unanswered_reload;
  log::debug("key: " + std::string(shortcut_name(s)) + " (the page did not answer)");
  run(wk, s);
}

// Ctrl+wheel on the view, before the page: the engine hands a wheel event back only now and then
// (whether its scrolling counted it as handled varies from one event to the next), so waiting
// for the page would make the wheel zoom at random. Without Ctrl the wheel is the page's.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* wk = static_cast<WindowKeys*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK) return FALSE;
  int steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      steps = 1;
      break;
    case GDK_SCROLL_DOWN:
      steps = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      steps = wk->wheel.on_scroll(event->delta_y);
      break;
    default:
      return FALSE;
  }
  int percent = wk->app->zoom_percent();
  for (; steps > 0; --steps) percent = settings::zoom_in(percent);
  for (; steps < 0; ++steps) percent = settings::zoom_out(percent);
  if (percent != wk->app->zoom_percent()) set_zoom(wk, percent);
  return TRUE;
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

std::uint32_t shortcut_keyval(const GdkEventKey* event) {
  GdkDisplay* display =
      event->window != nullptr ? gdk_window_get_display(event->window) : gdk_display_get_default();
  std::vector<KeyLevel> levels;
  GdkKeymap* keymap = display != nullptr ? gdk_keymap_get_for_display(display) : nullptr;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint n = 0;
  if (keymap != nullptr &&
      gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &n)) {
    for (gint i = 0; i < n; ++i) levels.push_back({keyvals[i], keys[i].group, keys[i].level});
    g_free(keys);
    g_free(keyvals);
  }
  return latin_keyval(event->keyval, levels);
}

void attach_window_keys(shell::App& app, GtkWindow* window, WebKitWebView* view) {
  auto owned = std::make_unique<WindowKeys>();
  WindowKeys* wk = owned.get();
  wk->app = &app;
  wk->window = window;
  wk->view = view;
  wk->find = attach_find_bar(view);
  // Owned by the window; the view's handlers go with the window too (the view is its child).
  connect_owned(window, "key-press-event", G_CALLBACK(on_window_key), std::move(owned),
                G_CONNECT_AFTER);
  track_full_screen(wk->full_screen, window, view);
  // The view's one key handler asks the window's keys first; the view is the window's child, so
  // it never outlives them.
  if (shell::ViewRecord* record = shell::view_record(view)) {
    record->keys_before_page = [wk](GdkEventKey& event) {
      return dispatch(wk, &event, Pass::kBeforePage) != FALSE;
    };
  }
  connect_while_alive(wk->view, "scroll-event", G_CALLBACK(on_scroll), wk, G_OBJECT(wk->window));
  connect_while_alive(wk->view, "notify::is-web-process-responsive",
                      G_CALLBACK(on_responsive_changed), wk, G_OBJECT(wk->window));
}

}  // namespace lumeto::app
