// The byte total the command line shows while it encrypts: what the inputs hold.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brevane_lib::archive {

// The sum of the sizes of the regular files at and under `inputs`, found without
// following symbolic links. Links, devices and whatever cannot be read count 0; it
// never fails.
std::uint64_t input_size(std::span<const std::string> inputs);

}  // namespace brevane_lib::archive
