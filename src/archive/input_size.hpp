// The byte total the command line shows while it encrypts: what the inputs hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "archive/failure.hpp"

namespace brevane_lib::archive {

// The sum of the sizes of the regular files at and under `inputs`, found without
// following symbolic links. Links, devices and whatever cannot be read count 0. Its only
// failure is the cancellation of the run it belongs to: once `cancel` is set it stops
// within the folder listing under way and fails as a cancelled operation does
// ("Cancelled. Nothing was written.").
Outcome<std::uint64_t> input_size(std::span<const std::string> inputs, const std::atomic<bool>* cancel);

}  // namespace brevane_lib::archive
