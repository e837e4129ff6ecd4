#include "desktop/close.hpp"

#include <memory>

#include "desktop/jobs.hpp"

namespace brevane_lib::close {

void on_close_requested(shell::WindowEvent& request, shell::App& app) {
    auto& guard = app.state<CloseGuard>();
    auto& jobs = *app.state<std::shared_ptr<commands::Jobs>>();
    if (jobs.is_idle() && !guard.unsaved.load(std::memory_order_relaxed)) return;
    // Something would be lost: keep the window open. (The question to the user is not here yet.)
    request.prevent_close();
}

}  // namespace brevane_lib::close
