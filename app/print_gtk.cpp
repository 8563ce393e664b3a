#include "app/print_gtk.hpp"

#include <memory>

#include "platform/gref.hpp"
#include "platform/log.hpp"

namespace lumeto::app {
namespace {

// One print dialog at a time, whichever window's key asked for it.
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

}  // namespace

void print_page(GtkWindow* window, WebKitWebView* view) {
  // From the event loop, not from inside the key's own dispatch: the dialog runs its own.
  if (!printing) {
    printing = true;
    g_idle_add(print_now,
               new PrintJob{GRef<GtkWindow>::share(window), GRef<WebKitWebView>::share(view)});
  }
}

}  // namespace lumeto::app
