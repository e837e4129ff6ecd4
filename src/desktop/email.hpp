// The e-mail store: the temporary folder of a saved e-mail attachment, if one is held.
//
// The folder is deleted when it is forgotten (by the page, or when the program exits)
// or replaced by a newer one.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace brevane_lib::email {

class EmailStore {
public:
    // Holds `folder`, deleting the one held before.
    void hold(std::filesystem::path folder);
    // Deletes the held folder, if any; errors are ignored.
    void forget();

private:
    std::mutex lock_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace brevane_lib::email
