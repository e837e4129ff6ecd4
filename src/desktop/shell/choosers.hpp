// The native file and folder choosers.
//
// A chooser is opened on the main thread and never waited for: the main loop keeps
// running while it is shown, several may be open at once, and `done` runs on the main
// thread when it closes. No title, starting folder or parent window is set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane_lib::shell {

enum class ChooserKind {
    Files,    // several files
    Archive,  // one file, filtered to encrypted archives
    Folder,   // one folder
};

// The chosen local paths in the chooser's order; nothing when it was cancelled or an item
// is not a local path. Without a display the answer is nothing at once.
using ChooserDone = std::function<void(std::optional<std::vector<std::string>>)>;
void choose(ChooserKind kind, ChooserDone done);

// The local path an address names: a file address whose host is absent or "localhost".
std::optional<std::string> local_path(std::string_view uri);

}  // namespace brevane_lib::shell
