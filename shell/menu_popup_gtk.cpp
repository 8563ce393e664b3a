/*
 * Shows a menu snapshot as a GTK pop-up in a named window, on the main thread. build_menu and
 * build_item call each other down through submenus. Each item that is not a submenu gets its own
 * copy of a base ItemAction, which carries the app, the window label and the activation callback.
 * on_item_activate sends a choice either to run_predefined or to that callback with the snapshot's
 * node. The menu is destroyed from an idle call after it deactivates. `done` learns the outcome
 * once the menu is shown or the window is found missing.
 */
#include "shell/menu_popup_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/plugins/window_plugin.hpp"
#include "platform/gref.hpp"
#include "platform/owned_data.hpp"
#include "platform/worker_pool.hpp"
#include "shell/accelerator_gtk.hpp"
#include "shell/app.hpp"
#include "shell/menu_actions_gtk.hpp"
#include "shell/pixbuf_gtk.hpp"

namespace lumeto::shell {

using namespace bridge;

namespace {

// What one menu item does when chosen; freed with the item's signal connection.
struct ItemAction {
  App* app = nullptr;
  std::string window_label;
  PredefinedItem predefined = PredefinedItem::kSeparator;
  bool is_predefined = false;
  // Held weakly: a chosen item whose node has since been released does nothing.
  std::weak_ptr<MenuNode> node;
  MenuPlugin::Activation activated;
};

// Predefined items run without the callback; every other item needs both a live node and a set
// callback.
void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* a = static_cast<const ItemAction*>(data);
  if (a->is_predefined) {
    if (a->app != nullptr) run_predefined(*a->app, a->window_label, a->predefined);
  } else if (auto node = a->node.lock(); node && a->activated) {
    a->activated(node);
  }
}

// Declared first because build_menu and build_item call each other for submenus.
GtkWidget* build_item(const MenuSnapshot& s, const ItemAction& base);

GtkWidget* build_menu(const std::vector<MenuSnapshot>& items, const ItemAction& base) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(item, base));
  }
  return menu;
}

GtkWidget* build_item(const MenuSnapshot& s, const ItemAction& base) {
  // Separators are the only predefined items built without a label or an action.
  if (s.kind == MenuKind::kPredefined && s.predefined == PredefinedItem::kSeparator) {
    GtkWidget* sep = gtk_separator_menu_item_new();
    gtk_widget_show(sep);
    return sep;
  }
  GtkWidget* item = nullptr;
  GtkWidget* label = gtk_accel_label_new(s.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  if (s.kind == MenuKind::kCheck) {
    item = gtk_check_menu_item_new();
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), s.checked);
  } else {
    item = gtk_menu_item_new();
  }
  if (s.kind == MenuKind::kIcon && s.icon) {
    // An icon beside the text, scaled to the menu's icon size.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GRef<GdkPixbuf> pixbuf = pixbuf_from_rgba(s.icon->rgba, s.icon->width, s.icon->height);
    // 16 stays the size when the lookup fails.
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    GRef<GdkPixbuf> scaled = GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (s.accelerator) {
    const GdkAccelerator accel = gdk_accelerator(*s.accelerator);
    // The accelerator is only shown beside the text. A key of 0 shows nothing.
    if (accel.key != 0)
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accel.key, accel.modifiers);
  }
  gtk_widget_set_sensitive(item, s.enabled);
  if (s.kind == MenuKind::kSubmenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(s.items, base));
  } else {
    // Each item owns a copy of `base`, which its signal connection frees.
    auto action = std::make_unique<ItemAction>(base);
    action->is_predefined = s.kind == MenuKind::kPredefined;
    action->predefined = s.predefined;
    action->node = s.node;
    connect_owned(item, "activate", G_CALLBACK(on_item_activate), std::move(action));
  }
  gtk_widget_show_all(item);
  return item;
}

gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

void on_menu_deactivate(GtkMenuShell* menu, gpointer) {
  // Items are activated after the menu deactivates; the menu goes once they have run.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_menu, g_object_ref(menu), g_object_unref);
}

void popup_menu(App* app, MenuSnapshot menu, std::string window_label,
                std::optional<PopupPosition> at, MenuPlugin::Activation activated,
                std::function<void(Status<>)> done) {
  run_on_main([app, menu = std::move(menu), window_label = std::move(window_label), at,
               activated = std::move(activated), done = std::move(done)]() {
    auto window = app->windows().find(window_label);
    // `done` returns void, so this reports the error and leaves the lambda in one step.
    if (!window) return done(error(std::string(kWindowNotFoundText)));
    GtkWidget* parent = GTK_WIDGET(*window);
    GdkWindow* gdk = gtk_widget_get_window(parent);
    if (gdk == nullptr) return done(error("the window is not shown"));

    ItemAction base;
    base.app = app;
    base.window_label = window_label;
    base.activated = activated;
    GtkWidget* popup = build_menu(menu.items, base);
    gtk_menu_attach_to_widget(GTK_MENU(popup), parent, nullptr);
    g_signal_connect(popup, "deactivate", G_CALLBACK(on_menu_deactivate), nullptr);
    // The event that triggered the pop-up, when there is one, is passed to the toolkit for
    // positioning and grabs. g_autoptr frees this copy.
    g_autoptr(GdkEvent) trigger = gtk_get_current_event();
    if (at) {
      const int scale = gtk_widget_get_scale_factor(parent);
      // Physical coordinates are divided by the scale factor to get GTK's logical ones. A physical
      // x of 300 at scale 2 becomes 150.
      const double x = at->physical ? at->x / scale : at->x;
      const double y = at->physical ? at->y / scale : at->y;
      // A 1x1 rectangle at the point places the menu's top-left corner there.
      GdkRectangle rect{static_cast<int>(x), static_cast<int>(y), 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, trigger);
    } else {
      gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger);
    }
    // Success is reported once the menu is shown, before any item is chosen.
    done(ok());
  });
}

}  // namespace

MenuPlugin::Popup make_menu_popup(App& app) {
  // The App is captured by pointer, so the returned function and every queued pop-up rely on it
  // staying alive.
  return [app = &app](MenuSnapshot menu, std::string window_label, std::optional<PopupPosition> at,
                      MenuPlugin::Activation activated, std::function<void(Status<>)> done) {
    popup_menu(app, std::move(menu), std::move(window_label), at, std::move(activated),
               std::move(done));
  };
}

}  // namespace lumeto::shell
