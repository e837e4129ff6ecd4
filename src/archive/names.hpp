// Names and sizes shared by both programs: the first free name for something that must
// not overwrite anything, the default path of a new archive, and the size text users read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/failure.hpp"

namespace brevane_lib::archive {

// `path` itself when nothing is there (a dangling link counts as something; an error of
// the query counts as nothing), else "stem (n).ext" beside it for the first free n >= 2.
std::filesystem::path unused_path(const std::filesystem::path& path);
// The same, where a name for which `also_taken` gives true counts as taken too (a name
// that something still being written will take).
std::filesystem::path unused_path(const std::filesystem::path& path,
                                  const std::function<bool(const std::filesystem::path&)>& also_taken);

// Moves `from` (a path, relative to the open folder `from_dir` or AT_FDCWD) to the first
// free name for `wanted` (unused_path with `also_taken`, which may be empty), never
// replacing anything: a name taken between the choice and the move only moves it on to the
// next free one. `to_dir` is AT_FDCWD, or the open folder that `wanted` names, in which case
// the move is made there by the last component alone. `before_move` (may be empty) is told
// each name right before the move to it, and a failure it answers ends the moves with it. The name used; an I/O failure, or kind exists when
// names keep being taken as fast as they are chosen.
Outcome<std::filesystem::path> move_to_free_name(int from_dir, const std::string& from, int to_dir,
                                                 const std::filesystem::path& wanted,
                                                 const std::function<bool(const std::filesystem::path&)>& also_taken,
                                                 const std::function<std::optional<Failure>(const std::filesystem::path&)>&
                                                     before_move);

// Beside the first input, named after it (a folder's whole name, anything else's stem)
// or, for several inputs, after the canonical folder of the first; ".zip" with `zip`,
// else ".orxz". Fails (kind other) with no inputs, a missing single input, or no name.
Outcome<std::filesystem::path> default_archive_path(const std::vector<std::filesystem::path>& inputs, bool zip);

// "512 bytes" below 1024, else "1.5 KiB", "1.0 MiB", ... up to TiB, whatever the locale.
std::string size_text(std::uint64_t n);

}  // namespace brevane_lib::archive
