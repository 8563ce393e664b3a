// Closing a window through its web view: the user's close request asks the page first (its
// leave-page handler may keep the window), and a page's own window.close() never takes the view
// away.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/log.hpp"
#include "shell/close_gate.hpp"
#include "shell/view_record.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {
namespace {

void destroy_window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

// A page kept its window while the app was being closed: the close of the app is over.
void keep_app_open(ViewRecord& record) {
  if (record.app->closing_app()) {
    log::debug("a page kept its window; the app stays open");
    record.app->set_closing_app(false);
  }
}

void on_close(WebKitWebView* view, gpointer data) {
  auto* record = static_cast<ViewRecord*>(data);
  const bool users = record->close_gate.take_close(CloseGate::Clock::now());
  // WebDriver ends its session by asking the view to close: the whole window goes with it, so
  // the process ends, as after the user's own close. (Under WebDriver a page's window.close()
  // cannot be told from the session's end and closes the window too.)
  if (users || webkit_web_view_is_controlled_by_automation(view)) {
    destroy_window_of(view);
    return;
  }
  // A child window's page closes its own window (a pop-up sign-in that is done); the main
  // window is the app and stays.
  if (record->child) {
    log::debug("the page closed its child window");
    destroy_window_of(view);
    return;
  }
  // The page's own window.close(): the window would be left without its view (and reload, crash
  // recovery and retries with it), so the view stays.
  log::debug("the page asked to close its view; ignored");
}

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // The view is kept alive by the call; its state goes only when it is finalised.
  if (ViewRecord* record = view_record(WEBKIT_WEB_VIEW(source))) {
    record->close_gate.settled(static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data)));
    // The page has answered and its view is still shown: it kept its window, and with it the
    // app. (A view whose window went has left the registry; the call kept it alive.)
    auto entry = record->app->webviews().find(record->label);
    const bool shown = entry && entry->view == WEBKIT_WEB_VIEW(source);
    if (shown && !record->close_gate.waiting() && !record->close_gate.confirming()) {
      keep_app_open(*record);
    }
  }
}

// The page's process handles what it is sent in order, and its main thread is busy with the
// close request (the leave-page handler, the confirmation, the answer) until it has replied:
// so when a question sent now has its reply, the answer, and the close an agreement brings, have
// arrived. Any close after that is the page's own. The question runs no script in the page (a
// script the host runs would count as a user gesture there).
void send_probe(WebKitWebView* view, const CloseGate& gate) {
  if (!gate.waiting()) return;
  webkit_web_view_can_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY, nullptr,
                                              on_probe_done,
                                              GSIZE_TO_POINTER(static_cast<gsize>(gate.round())));
}

void collect_child(GtkWidget* widget, gpointer data) {
  static_cast<std::vector<GtkWidget*>*>(data)->push_back(widget);
}

std::vector<GtkWidget*> children_of(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_child, &out);
  return out;
}

struct DialogWatch {
  WebKitWebView* view;  // outlives the dialog, which is its child
};

void on_dialog_button(GtkButton* button, gpointer data) {
  auto* record = view_record(static_cast<DialogWatch*>(data)->view);
  if (record == nullptr) return;
  record->close_pressed = true;
  record->close_pressed_default = gtk_widget_has_default(GTK_WIDGET(button));
}

// Escape answers "stay" inside the dialog without a button; it is seen on its way there.
gboolean on_dialog_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  if (auto* record = view_record(static_cast<DialogWatch*>(data)->view)) {
    record->close_pressed = true;
    record->close_pressed_default = false;
  }
  return FALSE;
}

void watch_buttons(GtkWidget* widget, DialogWatch* watch) {
  if (GTK_IS_BUTTON(widget)) {
    g_signal_connect(widget, "clicked", G_CALLBACK(on_dialog_button), watch);
  }
  for (GtkWidget* child : children_of(widget)) watch_buttons(child, watch);
}

void on_dialog_gone(GtkWidget*, gpointer data) {
  WebKitWebView* view = static_cast<DialogWatch*>(data)->view;
  // Gone with its view (the window was destroyed): nothing is asked any more.
  if (gtk_widget_in_destruction(GTK_WIDGET(view))) return;
  auto* record = view_record(view);
  if (record == nullptr) return;
  using Answer = CloseGate::Answer;
  // A click on the default button leaves, on another one stays (Enter and Space click the
  // focused button), and so does Escape. Otherwise (the engine took the dialog down itself) the
  // probe tells when the page's answer is in.
  const Answer answer = !record->close_pressed          ? Answer::kUnknown
                        : record->close_pressed_default ? Answer::kLeave
                                                        : Answer::kStay;
  record->close_gate.confirmation_answered(answer, CloseGate::Clock::now());
  if (answer == Answer::kStay) keep_app_open(*record);
  log::debug("leave-page confirmation answered");
  send_probe(view, record->close_gate);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* record = static_cast<ViewRecord*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      !record->close_gate.confirmation_shown()) {
    return FALSE;  // the engine's own dialog, as always
  }
  // The engine's own confirmation, shown here so that its widget (a child of the view) is known
  // and its answer can be told apart.
  const std::vector<GtkWidget*> before = children_of(GTK_WIDGET(view));
  auto* view_class = WEBKIT_WEB_VIEW_CLASS(g_type_class_peek(WEBKIT_TYPE_WEB_VIEW));
  const gboolean shown = view_class->script_dialog(view, dialog);
  record->close_pressed = record->close_pressed_default = false;
  GtkWidget* native = nullptr;
  for (GtkWidget* child : children_of(GTK_WIDGET(view))) {
    if (std::find(before.begin(), before.end(), child) == before.end()) native = child;
  }
  if (native == nullptr) {
    // Its end cannot be seen: the probe tells when the page's answer is in.
    record->close_gate.confirmation_answered(CloseGate::Answer::kUnknown, CloseGate::Clock::now());
    send_probe(view, record->close_gate);
  } else {
    auto* watch = new DialogWatch{view};
    watch_buttons(native, watch);
    g_signal_connect(native, "key-press-event", G_CALLBACK(on_dialog_key), watch);
    g_signal_connect_data(
        native, "destroy", G_CALLBACK(on_dialog_gone), watch,
        [](gpointer w, GClosure*) { delete static_cast<DialogWatch*>(w); }, GConnectFlags(0));
  }
  log::debug("leave-page confirmation shown for the close request");
  return shown;
}

}  // namespace

void attach_close_handling(ViewRecord& record) {
  g_signal_connect(record.view, "close", G_CALLBACK(on_close), &record);
  g_signal_connect(record.view, "script-dialog", G_CALLBACK(on_script_dialog), &record);
}

void request_user_close(WebKitWebView* view) {
  ViewRecord* record = view_record(view);
  if (record == nullptr) {
    destroy_window_of(view);
    return;
  }
  if (!record->close_gate.user_requested(CloseGate::Clock::now()))
    return;  // the page is asking already
  // The page's leave-page handler runs; the view emits "close" (at once when the page has none)
  // if it agrees. The engine bounds the wait for a page that does not answer.
  g_object_ref(view);
  webkit_web_view_try_close(view);
  send_probe(view, record->close_gate);  // unless the view closed at once
  g_object_unref(view);
}

}  // namespace lumeto::shell
