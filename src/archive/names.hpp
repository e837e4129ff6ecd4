// Names and sizes shared by both programs: the first free name for something that must
// not overwrite anything, the default path of a new archive, and the size text users read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Beside the first input, named after it (a folder's whole name, anything else's stem)
// or, for several inputs, after the canonical folder of the first; ".zip" with `zip`,
// else ".orxz". Fails (kind other) with no inputs, a missing single input, or no name.
Outcome<std::filesystem::path> default_archive_path(const std::vector<std::filesystem::path>& inputs, bool zip);

// "512 bytes" below 1024, else "1.5 KiB", "1.0 MiB", ... up to TiB, whatever the locale.
std::string size_text(std::uint64_t n);

}  // namespace brevane_lib::archive
