#include "archive/input_size.hpp"

#include "orx_archive_crypto/walk.hpp"

namespace brevane_lib::archive {

Outcome<std::uint64_t> input_size(std::span<const std::string> inputs, const std::atomic<bool>* cancel) {
    std::uint64_t total = 0;
    // The lenient walk skips exactly what counts 0 here: links, devices, failures.
    auto walked = orx_archive_crypto::walk::walk_lenient(
        inputs,
        [&total](const orx_archive_crypto::walk::Entry& e) {
            if (!e.is_dir() && __builtin_add_overflow(total, e.size, &total)) total = UINT64_MAX;
        },
        cancel);
    if (!walked) return fail(Failure::from(walked.error()));
    return total;
}

}  // namespace brevane_lib::archive
