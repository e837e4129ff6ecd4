#include "orx_archive_crypto/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/walk.hpp"

namespace orx_archive_crypto::staging {

namespace {

Error last_error() { return Error::from(IoError::last_os_error()); }

// Removes everything inside the folder open at `cur` (a descriptor of its own, opened for
// reading), never following a link. Only one folder is held open at a time (the way back
// up is its ".." checked against the folder it must be), so depth is bounded by nothing
// but the file system: a deep tree from a hostile archive cannot exhaust the descriptors
// and leave a staging folder behind.
Result<void> empty_folder(io::UniqueFd cur) {
    struct Level {
        std::vector<std::string> names;
        std::size_t next = 0;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Level> stack;
    Result<void> first{};
    auto note = [&](Error e) {
        if (first) first = error::fail(std::move(e));
    };
    auto enter = [&]() -> Result<void> {
        struct stat cst {};
        if (::fstat(cur.get(), &cst) != 0) return error::fail(last_error());
        // The listing completes before anything is removed: removing while listing may skip entries.
        auto names = io::list_names(cur.get());
        // A folder that cannot be listed is left (its removal then fails); its siblings are not.
        if (!names) note(Error::from(std::move(names.error())));
        stack.push_back(Level{names ? std::move(*names) : std::vector<std::string>{}, 0, cst.st_dev, cst.st_ino});
        return {};
    };
    if (auto r = enter(); !r) return r;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next < level.names.size()) {
            const char* n = level.names[level.next++].c_str();
            struct stat cst {};
            if (::fstatat(cur.get(), n, &cst, AT_SYMLINK_NOFOLLOW) != 0) {
                note(last_error());
                continue;
            }
            if (!S_ISDIR(cst.st_mode)) {
                if (::unlinkat(cur.get(), n, 0) != 0) note(last_error());
                continue;
            }
            io::UniqueFd child(::openat(cur.get(), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                note(last_error());
                continue;
            }
            cur = std::move(child);
            if (auto r = enter(); !r) return r;
            continue;
        }
        stack.pop_back();
        if (stack.empty()) break;
        // Back to the parent through "..", which must still be the folder we came from.
        io::UniqueFd parent(::openat(cur.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat pst {};
        if (!parent || ::fstat(parent.get(), &pst) != 0) return error::fail(last_error());
        if (pst.st_dev != stack.back().dev || pst.st_ino != stack.back().ino)
            return error::fail(Error::io(IoError::custom(IoKind::Other, "a folder moved while it was being removed")));
        cur = std::move(parent);
        const Level& up = stack.back();
        if (::unlinkat(cur.get(), up.names[up.next - 1].c_str(), AT_REMOVEDIR) != 0) note(last_error());
    }
    return first;
}

// Removes `name` in `dirfd` and everything below it, never following a link.
Result<void> remove_at(int dirfd, const char* name) {
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return error::fail(last_error());
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirfd, name, 0) != 0) return error::fail(last_error());
        return {};
    }
    io::UniqueFd cur(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!cur) return error::fail(last_error());
    if (auto r = empty_folder(std::move(cur)); !r) return r;
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return error::fail(last_error());
    return {};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `dir` is (not through a link) the file described by `st`.
bool is_at(int dir, const char* name, const struct stat& st) {
    struct stat here {};
    return ::fstatat(dir, name, &here, AT_SYMLINK_NOFOLLOW) == 0 && same_file(here, st);
}

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error named_twice() { return Error::damaged("the archive names the same file twice"); }

// The folder `rel` below `root`, opened one component at a time, none of them through a
// link (O_NOFOLLOW and O_DIRECTORY: a link is "not a directory"), each missing one made
// 0777 before the umask. A file where a folder is needed was extracted from the archive,
// which so names one path both as a file and as a folder: the archive is at fault, as
// when the folder comes first.
Result<io::UniqueFd> walk_down(int root, std::string_view rel) {
    io::UniqueFd cur;
    int at = root;
    std::string part;
    for (std::size_t pos = 0; pos <= rel.size();) {
        std::size_t slash = std::min(rel.find('/', pos), rel.size());
        part.assign(rel.substr(pos, slash - pos));
        pos = slash + 1;
        io::UniqueFd next(::openat(at, part.c_str(), kFolderFlags));
        if (!next && errno == ENOENT) {
            if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST)
                return error::fail(Error::from(IoError::last_os_error()));
            next.reset(::openat(at, part.c_str(), kFolderFlags));
        }
        if (!next) {
            const int err = errno;
            struct stat st {};
            if (err == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                return error::fail(named_twice());
            return error::fail(Error::from(IoError::from_errno(err)));
        }
        cur = std::move(next);
        at = cur.get();
    }
    return cur;
}

}  // namespace

namespace {

// The checks and the names of a staging folder for `destination`: the destination's
// parent (relative to the destination's folder) and name, and the staging folder's name.
struct Names {
    std::string parent;
    std::string name;
    std::string leaf;
};

Result<Names> names_for(const Destination& destination) {
    const std::string& dest = destination.path;
    const std::string& shown = destination.shown.empty() ? dest : destination.shown;
    if (path::has_nul(dest)) return error::fail(Error::from(io::nul_in_path()));
    struct stat st {};
    if (::fstatat(destination.folder, dest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return error::fail(Error::invalid_input(error::lossy_utf8(shown) + " already exists"));
    auto name = path::file_name(dest);
    auto parent = path::parent(dest);
    if (!name || !parent || !error::is_utf8(*name))
        return error::fail(Error::invalid_input(error::lossy_utf8(shown) + " has no usable file name"));
    std::array<std::uint8_t, 8> rnd{};
    if (auto r = passphrase::fill_random(rnd); !r) return error::fail(std::move(r.error()));
    static constexpr char kHex[] = "0123456789abcdef";
    Names out{std::string(*parent), std::string(*name), {}};
    out.leaf.reserve(name->size() + 26);
    out.leaf.append(".").append(*name).append(".partial-");
    for (std::uint8_t b : rnd) {
        out.leaf += kHex[b >> 4];
        out.leaf += kHex[b & 15];
    }
    return out;
}

}  // namespace

Result<std::string> Staged::temp_path(std::string_view destination) {
    auto names = names_for(Destination(destination));
    if (!names) return error::fail(std::move(names.error()));
    return path::join(names->parent, names->leaf);
}

Result<Staged> Staged::dir(const Destination& destination) {
    auto names = names_for(destination);
    if (!names) return error::fail(std::move(names.error()));
    Staged s;
    if (destination.folder != AT_FDCWD && names->parent.empty()) {
        // The caller holds the folder open for as long as the extraction runs.
        s.parent_ = destination.folder;
    } else {
        s.own_parent_.reset(::openat(destination.folder, names->parent.empty() ? "." : names->parent.c_str(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!s.own_parent_) return error::fail(last_error());
        s.parent_ = s.own_parent_.get();
    }
    // 0700: plaintext lands here before it is moved into place.
    if (::mkdirat(s.parent_, names->leaf.c_str(), 0700) != 0) return error::fail(last_error());
    s.folder_.reset(::openat(s.parent_, names->leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!s.folder_) {
        Error e = last_error();
        (void)::unlinkat(s.parent_, names->leaf.c_str(), AT_REMOVEDIR);
        return error::fail(std::move(e));
    }
    const std::string& shown = destination.shown.empty() ? destination.path : destination.shown;
    auto shown_parent = path::parent(shown);
    s.temp_ = path::join(shown_parent ? std::string(*shown_parent) : std::string(), names->leaf);
    s.dest_ = shown;
    s.leaf_ = std::move(names->leaf);
    s.dest_leaf_ = std::move(names->name);
    s.committed_ = false;
    return s;
}

Result<void> Staged::commit() && {
    Staged self(std::move(*this));  // released at the end of this call unless committed
    auto appeared = [&] {
        return error::fail(Error::invalid_input(error::lossy_utf8(self.dest_) +
                                                " appeared while the archive was being opened"));
    };
    // What is moved into place must be the folder the entries went into.
    struct stat mine {};
    if (::fstat(self.folder_.get(), &mine) != 0) return error::fail(last_error());
    if (!is_at(self.parent_, self.leaf_.c_str(), mine))
        return error::fail(Error::io(IoError::custom(IoKind::Other, "the staging folder " + error::lossy_utf8(self.temp_) +
                                                                        " was moved while the archive was being opened")));
    const int dir = self.parent_;
    // Never check-then-rename: a folder created in between would be silently replaced.
    if (::renameat2(dir, self.leaf_.c_str(), dir, self.dest_leaf_.c_str(), RENAME_NOREPLACE) == 0) {
        self.committed_ = true;
        return {};
    }
    int err = errno;
    if (err == EEXIST) return appeared();
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return error::fail(Error::from(IoError::from_errno(err)));
    // A file system without the no-replace flag: the best left is to check first.
    struct stat st {};
    if (::fstatat(dir, self.dest_leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return appeared();
    if (::renameat(dir, self.leaf_.c_str(), dir, self.dest_leaf_.c_str()) != 0) return error::fail(last_error());
    self.committed_ = true;
    return {};
}

Staged::Staged(Staged&& o) noexcept
    : own_parent_(std::move(o.own_parent_)),
      parent_(std::exchange(o.parent_, -1)),
      folder_(std::move(o.folder_)),
      leaf_(std::move(o.leaf_)),
      dest_leaf_(std::move(o.dest_leaf_)),
      temp_(std::move(o.temp_)),
      dest_(std::move(o.dest_)),
      committed_(o.committed_) {
    o.committed_ = true;
}

Staged& Staged::operator=(Staged&& o) noexcept {
    if (this != &o) {
        release();
        own_parent_ = std::move(o.own_parent_);
        parent_ = std::exchange(o.parent_, -1);
        folder_ = std::move(o.folder_);
        leaf_ = std::move(o.leaf_);
        dest_leaf_ = std::move(o.dest_leaf_);
        temp_ = std::move(o.temp_);
        dest_ = std::move(o.dest_);
        committed_ = o.committed_;
        o.committed_ = true;
    }
    return *this;
}

Staged::~Staged() { release(); }

void Staged::release() noexcept {
    if (!committed_ && folder_) (void)remove_held(parent_, leaf_, std::move(folder_));
    committed_ = true;
}

Result<EntryMaker> EntryMaker::open(const Staged& staged) { return EntryMaker(io::UniqueFd(), staged.folder()); }

Result<EntryMaker> EntryMaker::open(std::string_view root) {
    std::string r(root);
    if (path::has_nul(r)) return error::fail(Error::from(io::nul_in_path()));
    io::UniqueFd fd(::open(r.c_str(), kFolderFlags));
    if (!fd) return error::fail(Error::from(IoError::last_os_error()));
    const int held = fd.get();
    return EntryMaker(std::move(fd), held);
}

namespace {

// `rel` below `root` in one call that follows no link and leaves `root` nowhere on the
// way; -1 with errno set when it fails or the call is not offered here.
int open_beneath(int root, const std::string& rel) {
    struct open_how how {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    return static_cast<int>(::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how));
}

}  // namespace

// The existing folder `rel` below `root`, in one call where the system can resolve a
// path without following any link; else (or when something is in the way) `walk_down`.
// Missing folders are made from the highest one missing down, with one folder open at a
// time (each is made in its parent, which is let go before the new one is opened), so
// that making folders never takes more descriptors than using them.
Result<io::UniqueFd> EntryMaker::open_folder(int root, const std::string& rel) {
    // The walk refuses longer names: whatever this system archives, it extracts.
    static_assert(walk::kLongestName == PATH_MAX - 1);
    if (rel.size() > walk::kLongestName) return error::fail(Error::from(IoError::from_errno(ENAMETOOLONG)));
#ifdef BREVANE_TEST_HOOKS
    if (test_seam::open_folder_fails)
        if (const int err = test_seam::open_folder_fails(root, rel); err != 0)
            return error::fail(Error::from(IoError::from_errno(err)));
#endif
    io::UniqueFd fd(open_beneath(root, rel));
    if (fd) return fd;
    int err = errno;
    if (err == ENOENT) {
        // Up to the deepest folder that is there (none: the root).
        std::size_t start = 0;  // where the highest missing part begins
        for (std::size_t end = rel.size();;) {
            const std::size_t slash = rel.rfind('/', end - 1);
            if (slash == std::string::npos) break;
            fd.reset(open_beneath(root, rel.substr(0, slash)));
            if (fd) {
                start = slash + 1;
                break;
            }
            err = errno;
            if (err != ENOENT) break;
            end = slash;
        }
        // Down, making each part.
        while (err == ENOENT) {
            const std::size_t slash = std::min(rel.find('/', start), rel.size());
            const std::string part = rel.substr(start, slash - start);
            if (::mkdirat(fd ? fd.get() : root, part.c_str(), 0777) != 0 && errno != EEXIST)
                return error::fail(Error::from(IoError::last_os_error()));
            fd.reset();
            fd.reset(open_beneath(root, rel.substr(0, slash)));
            if (!fd) {
                err = errno;
                break;
            }
            if (slash == rel.size()) return fd;
            start = slash + 1;
        }
    }
    // Something not a folder on the way is told apart (a file from the archive, or a
    // link) one folder at a time; anything else is the answer, unless the call itself is
    // not offered here.
    if (err != ENOENT && err != ENOTDIR && err != ENOSYS && err != EPERM)
        return error::fail(Error::from(IoError::from_errno(err)));
    return walk_down(root, rel);
}

Result<int> EntryMaker::folder(std::string_view parent) {
    if (parent.empty()) return root_;
    if (parent_fd_ && parent == parent_) return parent_fd_.get();
    parent_fd_.reset();
    parent_.assign(parent);
    auto fd = open_folder(root_, parent_);
    if (!fd) return error::fail(std::move(fd.error()));
    parent_fd_ = std::move(*fd);
    return parent_fd_.get();
}

std::pair<std::string_view, std::string_view> split_relative(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) return {{}, relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

Result<io::UniqueFd> EntryMaker::create_file(const std::string& relative) {
    auto [parent, leaf] = split_relative(relative);
    auto dir = folder(parent);
    if (!dir) {
        if (parent.empty() || !io::out_of_descriptors(dir.error())) return error::fail(std::move(dir.error()));
        // Not even the folder could be opened: it may still be there to create the file in.
        return create_below(root_, relative);
    }
    // The leaf ends `relative`, so it is terminated.
    auto fd = create_in(*dir, leaf.data());
    if (fd || parent.empty() || !io::out_of_descriptors(fd.error())) return fd;
    // The folder held takes the descriptor the file needs.
    let_go();
    return create_below(root_, relative);
}

void EntryMaker::let_go() {
    parent_fd_.reset();
    parent_.clear();
}

Result<io::UniqueFd> EntryMaker::create_below(int root, const std::string& relative) {
    struct open_how how {};
    how.flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    how.mode = 0666;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    io::UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how)));
    if (fd) return fd;
    if (errno == EEXIST) return error::fail(named_twice());
    if (errno != ENOSYS && errno != EPERM && errno != ENOTDIR) return error::fail(Error::io(IoError::last_os_error()));
    // Not offered here, or something not a folder on the way (told apart as it is made).
    auto [parent, leaf] = split_relative(relative);
    if (parent.empty()) return create_in(root, leaf.data());
    auto dir = open_folder(root, std::string(parent));
    if (!dir) return error::fail(std::move(dir.error()));
    return create_in(dir->get(), leaf.data());
}

Result<io::UniqueFd> EntryMaker::create_in(int folder, const char* name) {
    io::UniqueFd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno == EEXIST) return error::fail(named_twice());
        return error::fail(Error::io(IoError::last_os_error()));
    }
    return fd;
}

Result<void> EntryMaker::create_folder(std::string_view relative) {
    auto [parent, leaf] = split_relative(relative);
    auto dir = folder(parent);
    if (!dir) return error::fail(std::move(dir.error()));
    const std::string name(leaf);
    if (::mkdirat(*dir, name.c_str(), 0777) == 0) return {};
    if (errno != EEXIST) return error::fail(Error::from(IoError::last_os_error()));
    struct stat st {};
    if (::fstatat(*dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return error::fail(last_error());
    // A file (or a link) there: the archive named it before, as a file would meet a folder.
    if (!S_ISDIR(st.st_mode)) return error::fail(named_twice());
    return {};
}

void set_modified(int fd, std::int64_t seconds) {
    struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    (void)::futimens(fd, ts);
}

Result<void> remove_tree(std::string_view p) {
    if (path::has_nul(p)) return error::fail(Error::from(io::nul_in_path()));
    std::string stripped(path::strip_trailing(p));
    auto name = path::file_name(stripped);
    auto parent = path::parent(stripped);
    if (!name || !parent) return error::fail(Error::invalid_input(error::lossy_utf8(p) + " has no file name"));
    // Removing needs write and search permission in the parent, never read: a folder that
    // may not be listed (a drop box) is opened as a path.
    int dirfd = ::open(parent->empty() ? "." : parent->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return error::fail(Error::from(IoError::last_os_error()));
    io::UniqueFd guard(dirfd);
    return remove_at(dirfd, std::string(*name).c_str());
}

Result<void> remove_tree_at(int dir, const std::string& name) {
    if (path::has_nul(name)) return error::fail(Error::from(io::nul_in_path()));
    return remove_at(dir, name.c_str());
}

Result<void> remove_held(int parent, const std::string& name, io::UniqueFd folder) {
    struct stat mine {};
    if (::fstat(folder.get(), &mine) != 0) return error::fail(last_error());
    // Deleted already, by someone else: a folder is deleted only once empty, and nothing
    // can be made in it after.
    if (mine.st_nlink == 0) return {};
    // Moved out of `parent`: the folder that holds it now knows it under some name. Found
    // before the folder's own descriptor goes to the emptying.
    io::UniqueFd up;
    if (!is_at(parent, name.c_str(), mine)) {
        up.reset(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!up) return error::fail(last_error());
    }
    // The emptying starts from the folder's own descriptor, listed from its beginning, and
    // holds one more at most: no more than any work inside the folder took.
    if (::lseek(folder.get(), 0, SEEK_SET) != 0) return error::fail(last_error());
    Result<void> emptied = empty_folder(std::move(folder));
    auto unlink_from = [&](int dir, const std::string& n) -> Result<void> {
        if (::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0) return error::fail(last_error());
        return std::move(emptied);
    };
    if (!up) {
        if (is_at(parent, name.c_str(), mine)) return unlink_from(parent, name);
    } else if (auto names = io::list_names(up.get()); !names) {
        return error::fail(Error::from(std::move(names.error())));
    } else {
        for (const std::string& n : *names) {
            if (is_at(up.get(), n.c_str(), mine)) return unlink_from(up.get(), n);
        }
    }
    return error::fail(Error::io(IoError::custom(IoKind::Other, "a folder moved while it was being removed")));
}

}  // namespace orx_archive_crypto::staging
