#include "app/find_bar_gtk.hpp"

#include <memory>
#include <string>

#include "app/find_matches.hpp"
#include "app/shortcuts.hpp"
#include "app/window_keys_gtk.hpp"
#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "shell/view_record.hpp"

namespace lumeto::app {

class FindBar {
 public:
  WebKitWebView* view = nullptr;
  GtkSearchBar* bar = nullptr;
  GtkEntry* entry = nullptr;
  GtkLabel* count = nullptr;
  FindMatches matches;
  FindMatches::Step last_step = FindMatches::Step::kNew;
  bool searching = false;  // the engine holds a search of the entry's text

  WebKitFindController* controller() const { return webkit_web_view_get_find_controller(view); }
  bool is_open() const { return gtk_search_bar_get_search_mode(bar) != FALSE; }

  void show_count() { gtk_label_set_text(count, matches.label().c_str()); }

  // A new search of the entry's text from the top of the engine's matches.
  void search() {
    const char* text = gtk_entry_get_text(entry);
    if (text == nullptr || *text == '\0') {
      finish();
      return;
    }
    last_step = FindMatches::Step::kNew;
    searching = true;
    matches.start();
    show_count();
    constexpr guint32 kOptions =
        WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    webkit_find_controller_search(controller(), text, kOptions, kMaxFindMatches);
    // What the search reports counts only the match it moved to; the total is asked apart.
    webkit_find_controller_count_matches(controller(), text, kOptions, kMaxFindMatches);
  }

  void step(bool forward) {
    if (!searching) {
      search();
      return;
    }
    last_step = forward ? FindMatches::Step::kNext : FindMatches::Step::kPrevious;
    if (forward) {
      webkit_find_controller_search_next(controller());
    } else {
      webkit_find_controller_search_previous(controller());
    }
  }

  // The engine forgets the search and its highlights.
  void finish() {
    if (searching) webkit_find_controller_search_finish(controller());
    searching = false;
    matches.clear();
    show_count();
  }
};

namespace {

constexpr const char* kDataKey = "lumeto-find-bar";

// Handlers on the view and its find controller are tied to the bar's widget (they go when it
// goes) and find the bar through it.
FindBar* of_widget(gpointer bar) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(bar), kDataKey));
}

// Shows what is known and reports it once both the current match and the count are.
void report(FindBar* fb) {
  fb->show_count();
  if (!fb->matches.known()) return;
  if (fb->matches.count() == 0) {
    log::debug("find: no matches");
  } else {
    log::debug("find: match " + std::to_string(fb->matches.current()) + " of " +
               std::to_string(fb->matches.count()));
  }
}

void on_found(WebKitFindController*, guint, gpointer bar) {
  FindBar* fb = of_widget(bar);
  if (!fb->searching) return;
  fb->matches.found(fb->last_step);
  report(fb);
}

void on_counted(WebKitFindController*, guint count, gpointer bar) {
  FindBar* fb = of_widget(bar);
  if (!fb->searching) return;
  fb->matches.counted(count);
  report(fb);
}

void on_not_found(WebKitFindController*, gpointer bar) {
  FindBar* fb = of_widget(bar);
  if (!fb->searching) return;
  fb->matches.not_found();
  report(fb);
}

void on_search_changed(GtkSearchEntry*, gpointer data) {
  static_cast<FindBar*>(data)->search();
}

// Enter and Shift+Enter in the entry step through the matches; other keys go on to the entry and
// then to the window's own keys.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* fb = static_cast<FindBar*>(data);
  const Shortcut s =
      shortcut_for(shortcut_keyval(event), key_modifiers(event), KeyPlace::kFindEntry).action;
  if (s == Shortcut::kFindNext || s == Shortcut::kFindPrevious) {
    fb->step(s == Shortcut::kFindNext);
    return TRUE;
  }
  if (s == Shortcut::kEscape) {
    close_find_bar(fb);
    return TRUE;
  }
  return FALSE;
}

// However the bar closes (Escape, its close button), the search ends and the page has the
// keyboard again.
void on_search_mode(GObject*, GParamSpec*, gpointer data) {
  auto* fb = static_cast<FindBar*>(data);
  if (fb->is_open()) return;
  fb->finish();
  gtk_widget_grab_focus(GTK_WIDGET(fb->view));
  log::debug("find bar closed");
}

// A new page: the old matches are gone; an open bar searches the new page once it is there.
void on_load_changed(WebKitLoadEvent event, gpointer bar) {
  FindBar* fb = of_widget(bar);
  if (event == WEBKIT_LOAD_COMMITTED) {
    fb->searching = false;
    fb->matches.clear();
    fb->show_count();
  } else if (event == WEBKIT_LOAD_FINISHED && fb->is_open()) {
    fb->search();
  }
}

GtkWidget* step_button(const char* icon, const char* tooltip, GCallback clicked, FindBar* fb) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_focus_on_click(button, FALSE);
  g_signal_connect(button, "clicked", clicked, fb);
  return button;
}

}  // namespace

FindBar* attach_find_bar(WebKitWebView* view) {
  GtkWidget* holder = gtk_widget_get_parent(GTK_WIDGET(view));
  if (!GTK_IS_BOX(holder)) return nullptr;
  auto owned = std::make_unique<FindBar>();
  FindBar* fb = owned.get();
  fb->view = view;

  GtkWidget* bar = gtk_search_bar_new();
  GtkWidget* entry = gtk_search_entry_new();
  GtkWidget* count = gtk_label_new("");
  fb->bar = GTK_SEARCH_BAR(bar);
  fb->entry = GTK_ENTRY(entry);
  fb->count = GTK_LABEL(count);
  gtk_entry_set_placeholder_text(fb->entry, "Buscar en la p\u00e1gina");
  gtk_entry_set_width_chars(fb->entry, 30);
  gtk_widget_set_margin_start(count, 6);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
  gtk_box_pack_start(GTK_BOX(linked), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(
      GTK_BOX(linked),
      step_button(
          "go-up-symbolic", "Coincidencia anterior",
          G_CALLBACK(+[](GtkButton*, gpointer d) { static_cast<FindBar*>(d)->step(false); }), fb),
      FALSE, FALSE, 0);
  gtk_box_pack_start(
      GTK_BOX(linked),
      step_button("go-down-symbolic", "Coincidencia siguiente",
                  G_CALLBACK(+[](GtkButton*, gpointer d) { static_cast<FindBar*>(d)->step(true); }),
                  fb),
      FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), linked, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar), row);
  gtk_search_bar_connect_entry(fb->bar, fb->entry);
  gtk_search_bar_set_show_close_button(fb->bar, TRUE);

  gtk_box_pack_start(GTK_BOX(holder), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(holder), bar, 0);
  gtk_widget_show_all(bar);

  g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), fb);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), fb);
  // Said once the typing goes to the bar (the keyboard's focus can come after the bar opens).
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     log::debug("find bar has the keyboard");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), fb);
  // Owned by the bar: gone when the window is torn down.
  g_object_set_data_full(G_OBJECT(bar), kDataKey, owned.release(), delete_owned<FindBar>);
  WebKitFindController* controller = webkit_web_view_get_find_controller(view);
  g_signal_connect_object(controller, "found-text", G_CALLBACK(on_found), bar, GConnectFlags(0));
  g_signal_connect_object(controller, "counted-matches", G_CALLBACK(on_counted), bar,
                          GConnectFlags(0));
  g_signal_connect_object(controller, "failed-to-find-text", G_CALLBACK(on_not_found), bar,
                          GConnectFlags(0));
  // The bar goes with its window, possibly before the view: the view's hook holds it weakly.
  std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* w) {
    g_weak_ref_clear(w);
    delete w;
  });
  g_weak_ref_init(weak.get(), bar);
  shell::add_load_hook(view, [weak](shell::ViewRecord&, WebKitLoadEvent event) {
    g_autoptr(GObject) alive = static_cast<GObject*>(g_weak_ref_get(weak.get()));
    if (alive != nullptr && !gtk_widget_in_destruction(GTK_WIDGET(alive))) {
      on_load_changed(event, alive);
    }
  });
  return fb;
}

void open_find_bar(FindBar* fb) {
  if (fb == nullptr) return;
  if (!fb->is_open()) {
    gtk_search_bar_set_search_mode(fb->bar, TRUE);
    log::debug("find bar opened");
    // The text of the last search is searched again.
    fb->search();
  }
  gtk_widget_grab_focus(GTK_WIDGET(fb->entry));
  gtk_editable_select_region(GTK_EDITABLE(fb->entry), 0, -1);
}

void find_step(FindBar* fb, bool forward) {
  if (fb == nullptr) return;
  if (!fb->is_open()) {
    open_find_bar(fb);
    return;
  }
  fb->step(forward);
}

bool close_find_bar(FindBar* fb) {
  if (fb == nullptr || !fb->is_open()) return false;
  gtk_search_bar_set_search_mode(fb->bar, FALSE);
  return true;
}

}  // namespace lumeto::app
