#include "desktop/email.hpp"

#include <system_error>
#include <utility>

namespace brevane_lib::email {

namespace {
void remove_folder(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return;
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
}
}  // namespace

void EmailStore::hold(std::filesystem::path folder) {
    std::optional<std::filesystem::path> old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(folder_, std::move(folder));
    }
    remove_folder(old);
}

void EmailStore::forget() {
    std::optional<std::filesystem::path> old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(folder_, std::nullopt);
    }
    remove_folder(old);
}

}  // namespace brevane_lib::email
