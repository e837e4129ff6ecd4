// The one walk over the user's inputs, and the one rule for entry names.
//
// Both archive writers, the plans and the size counts visit the same entries in the same
// order: each input in the caller's order, depth first, a folder before what it holds,
// each folder's children in ascending byte order of their names. Symbolic links are
// never followed, also when the input itself is one (a trailing "/" or "/." is stripped
// from an input before its metadata is read, so "link/" is still a link).
//
// Two policies:
//  - Strict (`walk`, `count`): names must be UTF-8 and pass `safe_relative_path`; a link,
//    a device or any failure ends the walk with an `Error`. `count` meets the same errors
//    in the same order, so calling it first surfaces every input problem before any
//    byte is written.
//  - Lenient (`walk_lenient`): never fails; what cannot be read, links and devices are
//    skipped, names are shown lossily (invalid UTF-8 as U+FFFD).
//
// The walk reads each folder through a descriptor of its own and measures and opens
// everything in it relative to that descriptor, by its own name, so no path is resolved
// again from its start: a folder renamed or replaced by a link while the walk is inside it
// changes nothing about what is listed and measured in it. The walk holds only the few
// folders nearest to where it is; one closed on the way down is opened again through ".."
// when the walk climbs back, and must be the very folder it listed, so the descriptors a
// walk holds do not grow with the depth of the tree.
//
// Each entry names the highest folder the walk held when it was reached (`Entry::base`),
// which the entries of many folders share, so that work queued ahead holds few
// descriptors. Names longer than `kLongestName` are refused (strict policy), so that
// whatever is archived can be extracted.
//
// Input files are read through `open_input_file`, which resolves the entry below its base
// without following a link at any step and refuses anything that is not the very file the
// walk measured: a folder on the way replaced by a link is never read through.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::walk {

enum class EntryKind { Folder, File };

struct Entry {
    EntryKind kind = EntryKind::File;
    // Entry name: UTF-8 parts joined by "/"; a folder's ends in "/". Under the lenient
    // policy, the lossy text of the path instead.
    std::string name;
    // File-system path (bytes as given and as listed) to read the entry from.
    std::string path;
    // A file's length at the moment the walk read its metadata; 0 for a folder.
    std::uint64_t size = 0;
    // Modification time, when the system gives one.
    std::optional<std::chrono::system_clock::time_point> modified;
    // Identity of what the walk saw, checked again by `open_input_file`.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Where it is read from: `path.substr(base_at)` below the folder open at `base` (none:
    // the whole path, from the working folder).
    std::shared_ptr<const io::UniqueFd> base;
    std::size_t base_at = 0;

    bool is_dir() const { return kind == EntryKind::Folder; }
};

// The longest entry name, without a folder's "/", that the walk accepts (strict policy)
// and that an extraction creates: an extraction opens each folder below its staging
// folder in one call, which takes a path of at most PATH_MAX bytes with its terminating
// NUL. A longer name fails the walk with InvalidInput "{} is a path of more than 4,095
// bytes, which is too long to extract".
inline constexpr std::size_t kLongestName = 4095;

// A visitor failure stops the walk and is returned unchanged.
using Visitor = std::function<Result<void>(const Entry&)>;

// Called when the walk found no descriptor left to open a folder: whoever holds some
// for work queued ahead lets them go, and the open is tried once more.
using MakeRoom = std::function<void()>;

// Every walk looks at the caller's cancel flag (a `Control`'s; none: it runs to its end)
// before it measures each entry and again right before it lists a folder, and once the
// flag is set stops with `Cancelled`: a cancel lets through at most the one folder listing
// already under way, however slow the file system lists.

// Visits every entry under `inputs` (strict policy).
Result<void> walk(std::span<const std::string> inputs, const Visitor& visit, const MakeRoom& make_room = {},
                  const std::atomic<bool>* cancel = nullptr);

// The same walk, counting: entries = folders and files, bytes = the sum of file sizes.
// A count running beside other work also stops with `Cancelled` once that work sets `stop`.
Result<control::Totals> count(std::span<const std::string> inputs, const std::atomic<bool>* cancel = nullptr,
                              const std::atomic<bool>* stop = nullptr);

// Visits every entry that can be read (lenient policy). Top-level names are the inputs'
// last name components as lossy text (empty when there is none); children are named
// "{parent name}/{child}"; children with equal lossy names keep their listing order. Fails
// only with `Cancelled`.
Result<void> walk_lenient(std::span<const std::string> inputs, const std::function<void(const Entry&)>& visit,
                          const std::atomic<bool>* cancel = nullptr);

// The entry name an input or a folder's child gets: its last plain name component,
// which must be UTF-8 and pass `safe_relative_path`.
Result<std::string> utf8_name(std::string_view path);

// The entry-name rule, for writing and for extracting. Returns the relative path with
// one trailing "/" removed, parts joined by "/". Refusal: Damaged "an entry name is
// unsafe to write to disk".
Result<std::string> safe_relative_path(std::string_view name);

// The folders that entries queued ahead keep open through their bases, counted so that a
// queue can bound them (entries of many folders share one base).
class HeldBases {
public:
    // Queues hold the entries of at most this many bases at once.
    static constexpr std::size_t kMost = 4;

    // Whether taking `e` would hold one base more than `kMost`.
    bool full(const Entry& e) const;
    void add(const Entry& e);
    void remove(const Entry& e);

private:
    std::vector<std::pair<const io::UniqueFd*, std::size_t>> counts_;  // base, entries holding it
};

// Opens an input file for reading without following a link at its last component and
// checks that it is still the regular file the walk saw (same device and inode), so a
// file swapped for a link or another file between the walk and the open is refused.
Result<io::UniqueFd> open_input_file(const Entry& entry);

#ifdef BREVANE_TEST_HOOKS
namespace test_seam {
// Test builds only. Called on the walking thread with a path right before the walk
// measures it (`listing` false) and right before it lists that folder (`listing` true),
// so that tests can count the work a walk does after a cancel, or hold it there. Empty
// unless a test sets it; set it only while no walk runs.
inline std::function<void(const std::string& path, bool listing)> walk_step;
}  // namespace test_seam
#endif

}  // namespace orx_archive_crypto::walk
