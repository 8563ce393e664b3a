// The shared worker pool (created on first use) and the hand-back to the GTK main thread.
#pragma once

#include <functional>

namespace lumeto {

// Runs `work` on a worker thread of the process-wide pool.
void run_on_worker(std::function<void()> work);

// Runs `work` on the default main context (the GTK main thread), from any thread.
void run_on_main(std::function<void()> work);

}  // namespace lumeto
