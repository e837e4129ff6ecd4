// The one ordered queue from every other thread to the main loop.
//
// Job threads and workers never touch GTK, WebKit or JavaScriptCore: what they want done
// there (an answer, a channel message) is posted here and runs on the thread that runs
// the default GLib main context, in the order posted. The queue lives for the whole
// process (threads may post after the loop has ended; such tasks never run).
#pragma once

#include <functional>

namespace brevane_lib::shell {

// Thread-safe. Tasks posted by one thread run in the order that thread posted them;
// tasks from all threads run in one total order.
void post_to_main(std::function<void()> task);

}  // namespace brevane_lib::shell
