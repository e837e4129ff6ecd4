// Plans: before an operation starts, the files it will handle in order and where each
// one ends in the running byte count, for "file i of n" progress and for the open
// operation's free-space check. Planning never fails: what cannot be read is left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brevane_lib::archive {

// Invariants: `names` and `ends` have the same length; `ends` never decreases; its last
// element is the plan's total byte count.
struct Plan {
    std::vector<std::string> names;
    std::vector<std::uint64_t> ends;

    // A plan from (name, size) pairs in the given order (ends are running sums).
    static Plan from_sizes(const std::vector<std::pair<std::string, std::uint64_t>>& files);
    // The last element of `ends`, 0 for an empty plan.
    std::uint64_t total() const { return ends.empty() ? 0 : ends.back(); }

    bool operator==(const Plan&) const = default;
};

struct OpenPlan {
    Plan plan;               // the file entries of a ZIP archive; empty for anything else
    std::uint64_t size = 0;  // the archive's length (following links); 0 when unknown
};

// The regular files at and under `inputs`, in the order the writers add them: inputs as
// given, each folder's children by the bytes of their names, depth first. Names are
// "{input name}/{child}/..." as UTF-8 text (ill-formed bytes as U+FFFD). Links, devices
// and anything unreadable are left out. Once `cancel` (the flag of the operation planned)
// is set, planning stops within the folder listing under way and the plan holds what was
// planned by then: the operation, looking at the same flag, reports the cancel.
Plan plan_protect(const std::vector<std::filesystem::path>& inputs, const std::atomic<bool>* cancel = nullptr);

// The file entries of a ZIP archive in central-directory order with their uncompressed
// sizes; an empty plan for an ORX1 file, a damaged or missing file.
OpenPlan plan_open(const std::filesystem::path& archive);

// The number of regular files at and under `paths` (links count 0).
std::uint64_t count_files(const std::vector<std::filesystem::path>& paths);

}  // namespace brevane_lib::archive
