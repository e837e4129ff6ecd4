// The staging folder every extraction writes into, and the one way entries are created
// inside it.
//
// An extraction never leaves half an archive where the user looks for the result: it
// writes into a hidden folder beside the destination (".{name}.partial-{16 hex}", mode
// 0700 so nobody else can look in or plant anything while plaintext lands there) and
// moves it into place with one rename that never replaces anything, only after the whole
// archive has been read and authenticated. Until then releasing the `Staged` removes the
// folder and all it holds, without following links.
//
// Entries are created below the staging folder only, from names that passed the
// entry-name rule: files exclusively (never over an existing name, never through a link),
// with ordinary permissions (0666 / 0777 before the umask).
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::staging {

// Where an extraction's result goes: `path`, relative to the folder open at `folder`
// (AT_FDCWD: an ordinary path). A caller that holds the folder open names the result
// inside it, so that nothing is resolved again through a path someone may have changed
// meanwhile; `shown` then names it in messages. Such a caller keeps the folder open until
// the extraction has ended: for a bare name the staging folder works in it directly.
struct Destination {
    Destination(const std::string& p) : path(p), shown(p) {}
    Destination(std::string_view p) : path(p), shown(p) {}
    Destination(const char* p) : path(p), shown(p) {}
    Destination(int dir, std::string name, std::string display)
        : folder(dir), path(std::move(name)), shown(std::move(display)) {}

    int folder = AT_FDCWD;
    std::string path;
    std::string shown;
};

// The staging folder is made in the destination's parent folder, which is opened once
// (or, for a bare name in a folder the caller holds, used through the caller's
// descriptor); from then on everything (entries, commit, removal) goes through
// descriptors: a parent renamed meanwhile, and perhaps replaced by a link, is followed to
// where it is now, never through the link.
class Staged {
public:
    // The staging path for `destination`: "{parent}/.{name}.partial-{16 lowercase hex}".
    // Fails with InvalidInput "{} already exists" when anything (a dangling link too) is at
    // the destination, and "{} has no usable file name" when it has no UTF-8 last name.
    static Result<std::string> temp_path(std::string_view destination);
    // Creates the staging folder (its parent must exist).
    static Result<Staged> dir(const Destination& destination);

    // Moves the staging folder to the destination, never over anything: a destination
    // that appeared meanwhile gives InvalidInput "{} appeared while the archive was being
    // opened". On failure the staging folder is removed at once.
    Result<void> commit() &&;

    // The staging folder as a path (for messages, and as a root for `EntryMaker` where
    // nothing can move it); `folder` is the same folder, open.
    const std::string& path() const { return temp_; }
    const std::string& destination() const { return dest_; }
    int folder() const { return folder_.get(); }

    Staged(Staged&& o) noexcept;
    Staged& operator=(Staged&& o) noexcept;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    // Removes the staging folder unless committed; errors ignored.
    ~Staged();

private:
    Staged() = default;
    void release() noexcept;

    io::UniqueFd own_parent_;  // the parent, when this opened it
    int parent_ = -1;       // the folder holding the staging folder and the destination
    io::UniqueFd folder_;   // the staging folder, open for reading
    std::string leaf_;      // the staging folder's name in `parent_`
    std::string dest_leaf_; // the destination's name in `parent_`
    std::string temp_;
    std::string dest_;
    bool committed_ = true;  // nothing to remove until a folder was made
};

// Creates the entries of an extraction below a root folder (the staging folder), from
// names that passed the entry-name rule, through descriptors: the root is opened once and
// the folder the last file went into stays open, so a file costs one open relative to its
// folder, not a walk down its whole path. Folders on the way are never links.
//
// Where descriptors run short (a low limit on open files), a file is created through the
// root with no folder held: an extraction needs no more descriptors than packing the same
// tree does.
class EntryMaker {
public:
    static Result<EntryMaker> open(std::string_view root);
    // Entries below the staging folder, through its descriptor (no other is opened for
    // it): the `Staged` outlives the `EntryMaker`.
    static Result<EntryMaker> open(const Staged& staged);

    // Creates an empty file for writing at `relative` (a result of `safe_relative_path`),
    // with any missing parent folders. Something already there, or a file where a parent
    // folder goes, gives Damaged "the archive names the same file twice" (the archive named
    // that path before); a parent that cannot be made otherwise, or any other failure, `Io`.
    Result<io::UniqueFd> create_file(const std::string& relative);
    // Creates the folder `relative` with any missing ancestors; an existing folder is fine.
    // Anything else already at `relative`, or a file where an ancestor goes, gives Damaged
    // "the archive names the same file twice", as a file over a folder does; other
    // failures are `Io`.
    Result<void> create_folder(std::string_view relative);

    // The folder `parent` (relative to the root; empty: the root), made with any missing
    // ancestors, and open until another folder is asked for (here or by the calls above).
    Result<int> folder(std::string_view parent);
    // Creates the empty file `name` for writing in the folder open at `folder`, as
    // `create_file` does. Safe to call from several threads at once.
    static Result<io::UniqueFd> create_in(int folder, const char* name);

    // Closes the folder held open for the next file, to leave its descriptor to others.
    void let_go();

    // For files created on other threads: the root, and the folder `relative` below a root
    // opened on its own (made when missing, one folder open at a time, never through a
    // link).
    int root() const { return root_; }
    static Result<io::UniqueFd> open_folder(int root, const std::string& relative);
    // Creates the empty file `relative` below `root` as `create_file` does, but in one call
    // that holds no folder open, where the system offers it (its folder must exist): the
    // way left when the descriptors ran out. Else the same as opening the folder and
    // creating the file in it.
    static Result<io::UniqueFd> create_below(int root, const std::string& relative);

private:
    EntryMaker(io::UniqueFd owned, int root) : own_root_(std::move(owned)), root_(root) {}

    io::UniqueFd own_root_;  // the root, when this opened it
    int root_ = -1;
    std::string parent_;  // the folder open at `parent_fd_`, relative to the root
    io::UniqueFd parent_fd_;
};

// The folder part and the name of a relative path: "a/b/c" gives "a/b" and "c"; "c" gives
// "" and "c".
std::pair<std::string_view, std::string_view> split_relative(std::string_view relative);

#ifdef BREVANE_TEST_HOOKS
namespace test_seam {
// Test builds only. Asked before `EntryMaker::open_folder` opens the folder `relative` below
// `root`, on whichever thread: an errno to fail with instead (EMFILE: no descriptor left),
// or 0 to go on. Empty unless a test sets it.
inline std::function<int(int root, const std::string& relative)> open_folder_fails;
}  // namespace test_seam
#endif

// Sets an extracted file's modification time (seconds since the epoch), leaving its
// access time alone; failures are ignored.
void set_modified(int fd, std::int64_t seconds);

// Removes `path` and, for a folder, everything inside it. Links are removed, never
// followed: a folder swapped for a link mid-way stops the removal instead of reaching
// what the link points at.
Result<void> remove_tree(std::string_view path);
// The same for `name` in the folder open at `dir`.
Result<void> remove_tree_at(int dir, const std::string& name);

// Removes the folder open at `folder` (for reading), made as `name` in the folder open at
// `parent`, with everything inside it, through the descriptors alone: its contents from
// `folder` wherever it is now, then the folder itself from `parent` or, when it was moved
// out of it, from the folder that holds it now. Links are removed, never followed.
// The removal works from `folder` itself and holds one more descriptor at most: no more
// than any work inside the folder took, so a folder whose work ran out of descriptors can
// still be removed.
Result<void> remove_held(int parent, const std::string& name, io::UniqueFd folder);

}  // namespace orx_archive_crypto::staging
