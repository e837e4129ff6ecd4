#include "archive/plans.hpp"

#include <cstdint>

#include "orx_archive_crypto/walk.hpp"

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;

namespace {

std::vector<std::string> as_strings(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(p.native());
    return out;
}

}  // namespace

Plan Plan::from_sizes(const std::vector<std::pair<std::string, std::uint64_t>>& files) {
    Plan plan;
    plan.names.reserve(files.size());
    plan.ends.reserve(files.size());
    std::uint64_t sum = 0;
    for (const auto& [name, size] : files) {
        // A ZIP directory may state absurd sizes; the running count saturates instead of wrapping.
        if (__builtin_add_overflow(sum, size, &sum)) sum = UINT64_MAX;
        plan.names.push_back(name);
        plan.ends.push_back(sum);
    }
    return plan;
}

Plan plan_protect(const std::vector<std::filesystem::path>& inputs) {
    std::vector<std::pair<std::string, std::uint64_t>> files;
    orx::walk::walk_lenient(as_strings(inputs), [&](const orx::walk::Entry& e) {
        if (!e.is_dir()) files.emplace_back(e.name, e.size);
    });
    return Plan::from_sizes(files);
}

std::uint64_t count_files(const std::vector<std::filesystem::path>& paths) {
    std::uint64_t n = 0;
    orx::walk::walk_lenient(as_strings(paths), [&](const orx::walk::Entry& e) {
        if (!e.is_dir()) ++n;
    });
    return n;
}

}  // namespace brevane_lib::archive
