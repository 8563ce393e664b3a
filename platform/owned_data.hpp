// Data handed to GLib (signal handlers, sources, scheme handlers) that GLib frees: one way to
// give it away and one way to get it back, instead of a free function per type.
#pragma once

#include <glib-object.h>

#include <memory>

namespace lumeto {

// A GDestroyNotify that deletes a T.
template <typename T>
void delete_owned(gpointer data) {
  delete static_cast<T*>(data);
}

// Connects `handler` to `signal` of `instance`; the connection owns `data` and deletes it when
// it is disconnected or the instance is finalized.
template <typename T>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler,
                     std::unique_ptr<T> data, GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_data(
      instance, signal, handler, data.release(),
      [](gpointer owned, GClosure*) { delete static_cast<T*>(owned); }, flags);
}

// Connects `handler` to `signal` of `instance` for as long as `watched` lives: a handler whose
// `data` belongs to another object (a window's state, handling its view's signals) is gone with
// it, even when the instance outlives it.
inline void connect_while_alive(gpointer instance, const char* signal, GCallback handler,
                                gpointer data, GObject* watched) {
  GClosure* closure = g_cclosure_new(handler, data, nullptr);
  g_object_watch_closure(watched, closure);
  g_signal_connect_closure(instance, signal, closure, FALSE);
}

}  // namespace lumeto
