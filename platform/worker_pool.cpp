/*
 * Moves closures between threads. Each is moved into a heap Task. run_on_worker queues it on one
 * GLib pool of at most four threads, created once, where run_task runs and deletes it. run_on_main
 * hands it to the default main context with delete_owned<Task> as its destroy callback.
 */
#include "platform/worker_pool.hpp"

#include <glib.h>

#include <memory>
#include <mutex>

#include "platform/owned_data.hpp"

namespace lumeto {
namespace {

using Task = std::function<void()>;

void run_task(gpointer data, gpointer) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  (*task)();
}

GThreadPool* pool() {
  static std::once_flag once;
  static GThreadPool* instance = nullptr;
  // call_once lets concurrent first calls create only one pool.
  std::call_once(once, [] { instance = g_thread_pool_new(run_task, nullptr, 4, FALSE, nullptr); });
  return instance;
}

gboolean run_main_task(gpointer data) {
  (*static_cast<Task*>(data))();
  // Removing the source makes each Task run once before its destroy callback is called.
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_worker(std::function<void()> work) {
  g_thread_pool_push(pool(), new Task(std::move(work)), nullptr);
}

void run_on_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new Task(std::move(work)),
                             delete_owned<Task>);
}

}  // namespace lumeto
