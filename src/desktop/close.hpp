// The close guard: whether closing the window would lose something.
#pragma once

#include <atomic>

#include "desktop/shell/app.hpp"

namespace brevane_lib::close {

struct CloseGuard {
    std::atomic<bool> unsaved{false};  // a generated passphrase is on screen
    std::atomic<bool> asking{false};   // the close question is up
};

// A close request of the window: it closes when no job runs and no passphrase is on
// screen; otherwise it is held back.
void on_close_requested(shell::WindowEvent& request, shell::App& app);

}  // namespace brevane_lib::close
