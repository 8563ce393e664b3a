/*
 * Builds the downloads bar and keeps it in step with a DownloadList. show() makes the bar the
 * first time it is needed, at the bottom of the window's top-level box. For each entry it finds or
 * creates a row through row_for and refreshes that row through update, then destroys rows whose
 * ids have left the list. Rows are kept in shown_, keyed by download id. Each button carries a
 * heap Clicked record, so on_clicked can send the click, with its id, to the matching Actions
 * callback. bar_ is a weak pointer: once the window destroys the bar, the next show() builds a new
 * bar and forgets the old rows.
 */
#include "shell/download_bar_gtk.hpp"

#include <set>
#include <string>

namespace lumeto::shell {
namespace {

// The button kinds stored in Clicked::which. on_clicked maps kCancel and kOpen by name and any
// other value to show_in_folder.
enum Which { kCancel, kOpen, kShowInFolder };

// Rows beyond this height scroll: a page that starts many downloads cannot push the page away.
constexpr int kMaxRowsHeight = 180;

// Sets the name that assistive technology reads for the widget, through its ATK object.
void set_accessible_name(GtkWidget* widget, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

// The content type is guessed from the file name alone, with no content bytes, so the icon follows
// the name's extension.
GtkWidget* file_icon(const std::string& name) {
  g_autofree char* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  g_autoptr(GIcon) icon = g_content_type_get_icon(type);
  return gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DND);
}

}  // namespace

// Detaches the weak pointer so that GTK does not write into this object's bar_ after the object is
// gone.
DownloadBar::~DownloadBar() {
  if (bar_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
}

// When the window's child is not a box, nothing is made and bar_ stays null; show() checks for
// that and returns.
void DownloadBar::make(GtkWindow* window) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  if (!GTK_IS_BOX(content)) return;
  bar_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // GTK nulls bar_ when the bar is destroyed with its window, which show() reads as the need to
  // build it again.
  g_object_add_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
  set_accessible_name(bar_, "Descargas");
  gtk_box_pack_start(GTK_BOX(bar_), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);

  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(header), 6);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(title), "<b>Descargas</b>");
  gtk_box_pack_start(GTK_BOX(header), title, FALSE, FALSE, 6);
  GtkWidget* clear = gtk_button_new_with_label("Borrar la lista");
  gtk_widget_set_tooltip_text(clear, "Quita de la lista las descargas terminadas");
  g_signal_connect(clear, "clicked", G_CALLBACK(on_clear), this);
  gtk_box_pack_end(GTK_BOX(header), clear, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), header, FALSE, FALSE, 0);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // The scroller grows with its rows up to kMaxRowsHeight pixels and only then starts to scroll
  // vertically.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kMaxRowsHeight);
  rows_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(scroller), rows_);
  gtk_box_pack_start(GTK_BOX(bar_), scroller, FALSE, FALSE, 0);

  gtk_box_pack_end(GTK_BOX(content), bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
}

// The destroy notify deletes the Clicked record when the handler goes, for instance when the row's
// box is destroyed, so each record lives exactly as long as its button.
GtkWidget* DownloadBar::action_button(const char* label, std::uint64_t id, int which) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(on_clicked), new Clicked{this, id, which},
      [](gpointer c, GClosure*) { delete static_cast<Clicked*>(c); }, GConnectFlags(0));
  return button;
}

// Returns the existing row when the id is already shown; otherwise it builds one. References into
// the std::map stay valid until that row is erased.
DownloadBar::Row& DownloadBar::row_for(const DownloadEntry& entry) {
  auto found = shown_.find(entry.id);
  if (found != shown_.end()) return found->second;
  Row row;
  row.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row.box), 6);
  gtk_box_pack_start(GTK_BOX(row.box), file_icon(entry.name), FALSE, FALSE, 6);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  row.name = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(row.name), 0);
  gtk_label_set_ellipsize(GTK_LABEL(row.name), PANGO_ELLIPSIZE_MIDDLE);
  row.status = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(row.status), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(row.status), "dim-label");
  row.progress = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(texts), row.name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), row.status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), row.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row.box), texts, TRUE, TRUE, 0);

  row.show_in_folder = action_button("Mostrar en la carpeta", entry.id, kShowInFolder);
  row.open = action_button("Abrir", entry.id, kOpen);
  row.cancel = action_button("Cancelar", entry.id, kCancel);
  // pack_end places the first packed widget at the far right, so from left to right the buttons
  // read open, show in folder, cancel.
  gtk_box_pack_end(GTK_BOX(row.box), row.cancel, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row.box), row.show_in_folder, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row.box), row.open, FALSE, FALSE, 0);
  gtk_widget_show_all(row.box);
  // Newest first.
  gtk_box_pack_start(GTK_BOX(rows_), row.box, FALSE, FALSE, 0);
  // pack_start puts the new row after the older ones, and moving it to index 0 brings it to the
  // top.
  gtk_box_reorder_child(GTK_BOX(rows_), row.box, 0);
  return shown_.emplace(entry.id, row).first->second;
}

// Visibility follows the state: progress and cancel only while active, open and show-in-folder
// only when done. Failed or cancelled rows show text alone.
void DownloadBar::update(Row& row, const DownloadEntry& entry) {
  gtk_label_set_text(GTK_LABEL(row.name), entry.name.c_str());
  const std::string status = status_text(entry);
  gtk_label_set_text(GTK_LABEL(row.status), status.c_str());
  const bool active = entry.active();
  gtk_widget_set_visible(row.progress, active);
  if (active) {
    // With a known non-zero total the fraction is received/total, so 1,500,000 of 3,000,000 bytes
    // gives 0.5. With no total, or a zero one, each update moves the pulse one step.
    if (entry.total && *entry.total > 0) {
      gtk_progress_bar_set_fraction(
          GTK_PROGRESS_BAR(row.progress),
          static_cast<double>(entry.received) / static_cast<double>(*entry.total));
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.progress));
    }
  }
  gtk_widget_set_visible(row.cancel, active);
  const bool done = entry.state == DownloadState::kDone;
  gtk_widget_set_visible(row.open, done);
  gtk_widget_set_visible(row.show_in_folder, done);
  // Assistive technology reads which file each part belongs to.
  set_accessible_name(row.box, entry.name + ": " + status);
  set_accessible_name(row.progress, "Progreso de " + entry.name);
  set_accessible_name(row.cancel, "Cancelar la descarga de " + entry.name);
  set_accessible_name(row.open, "Abrir " + entry.name);
  set_accessible_name(row.show_in_folder, "Mostrar " + entry.name + " en la carpeta");
}

void DownloadBar::show(GtkWindow* window, const DownloadList& list) {
  if (bar_ == nullptr) {
    // A null bar_ means the bar was never made or has been destroyed, so any remembered rows point
    // at dead widgets. An empty list builds no bar.
    shown_.clear();  // gone with an earlier bar
    if (list.entries().empty()) return;
    make(window);
    if (bar_ == nullptr) return;
  }
  // Collects the ids listed in this call. Rows for any other id are destroyed below, so the rows
  // mirror the list even after entries are cleared or trimmed.
  std::set<std::uint64_t> listed;
  for (const DownloadEntry& entry : list.entries()) {
    listed.insert(entry.id);
    update(row_for(entry), entry);
  }
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (listed.count(it->first) == 0) {
      gtk_widget_destroy(it->second.box);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  // The bar is hidden rather than destroyed when no rows remain, so the next show() reuses it.
  gtk_widget_set_visible(bar_, !shown_.empty());
}

void DownloadBar::on_clicked(GtkButton*, gpointer data) {
  auto* c = static_cast<Clicked*>(data);
  const Actions& a = c->bar->actions_;
  const Action& action = c->which == kCancel ? a.cancel
                         : c->which == kOpen ? a.open
                                             : a.show_in_folder;
  // An Action left unset makes the button do nothing.
  if (action) action(c->id);
}

void DownloadBar::on_clear(GtkButton*, gpointer data) {
  auto* bar = static_cast<DownloadBar*>(data);
  // The bar only forwards the request; its rows change on the next show() with the shortened list.
  if (bar->actions_.clear) bar->actions_.clear();
}

}  // namespace lumeto::shell
