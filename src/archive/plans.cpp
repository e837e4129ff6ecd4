/*
 * Builds plans from two sources, a lenient walk of the inputs and a ZIP central directory, both
 * turned into (name, size) pairs and then into running sums by `Plan::from_sizes`. The walk
 * results are thrown away, so a failing walk leaves the plan with what it gathered before.
 */
#include "archive/plans.hpp"

#include <cstdint>

#include <sys/stat.h>

#include <memory>

#include "archive/open.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/read.hpp"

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

Plan plan_protect(const std::vector<std::filesystem::path>& inputs, const std::atomic<bool>* cancel) {
    std::vector<std::pair<std::string, std::uint64_t>> files;
    (void)orx::walk::walk_lenient(
        as_strings(inputs),
        [&](const orx::walk::Entry& e) {
            if (!e.is_dir()) files.emplace_back(e.name, e.size);
        },
        cancel);
    return Plan::from_sizes(files);
}

OpenPlan plan_open(const std::filesystem::path& archive) {
    namespace zr = orx::zip::read;
    OpenPlan out;
    if (!usable_path(archive.native())) return out;
    struct stat st {};
    // The size comes first, so an ORX1 or damaged archive still reports its length with an empty
    // plan.
    if (::stat(archive.c_str(), &st) == 0) out.size = static_cast<std::uint64_t>(st.st_size);
    auto fd = open_archive(archive);
    if (!fd) return out;
    // ORX1 and anything else that is not a ZIP stop here.
    auto zip = zr::ZipArchive::open(std::make_unique<zr::FileSource>(std::move(*fd)));
    if (!zip) return out;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (const auto& e : zip->entries()) {
        if (!e.is_dir) files.emplace_back(e.name, e.uncompressed_size);
    }
    out.plan = Plan::from_sizes(files);
    return out;
}

std::uint64_t count_files(const std::vector<std::filesystem::path>& paths) {
    std::uint64_t n = 0;
    (void)orx::walk::walk_lenient(as_strings(paths), [&](const orx::walk::Entry& e) {
        if (!e.is_dir()) ++n;
    });
    return n;
}

}  // namespace brevane_lib::archive
