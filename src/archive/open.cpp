#include "archive/open.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "archive/fs_ops.hpp"
#include "archive/names.hpp"
#include "archive/plans.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;
namespace path = orx_archive_crypto::path;
using orx::IoError;

namespace {

constexpr const char* kNotAnArchive =
    "This is not an archive this app can open (it is neither a .orxz file nor a zip).";

std::unexpected<Failure> io_failure(const IoError& e) { return fail(Failure::from(e)); }
std::unexpected<Failure> errno_failure() { return io_failure(IoError::last_os_error()); }

void notify_place(const std::string& target) {
    if (test_seam::before_place) test_seam::before_place(target);
}


// Replace: the new item takes the target's place in one step and the old one lands where
// the new one was, inside the staging folder, from where it is removed. Once the new item
// is in place the replacing has succeeded: what cannot be removed of the old one stays in
// the staging folder, which the caller then names to the user. `from` is `name` in
// `root`, the target `name` in `dest`, and `aside` a free name in `staging`.
Outcome<void> swap_in(int root, int dest, const std::string& name, int staging, const std::string& aside) {
    auto swapped = fsops::exchange(root, name, dest, name);
    if (!swapped) {
        if (!fsops::is_unsupported_flag(swapped.error())) return io_failure(swapped.error());
        // No exchange on this file system: set the old item aside first, and put it back
        // should the new one fail to move in.
        if (auto r = fsops::move_no_replace(dest, name, staging, aside); !r) return io_failure(r.error());
        if (auto r = fsops::move_no_replace(root, name, dest, name); !r) {
            (void)fsops::move_no_replace(staging, aside, dest, name);
            return io_failure(r.error());
        }
        (void)orx::staging::remove_tree_at(staging, aside);
        return {};
    }
    (void)orx::staging::remove_tree_at(root, name);
    return {};
}

// Reads through an 8 KiB buffer; reads at least that large go straight through.
class BufferedReader final : public orx::io::Reader {
public:
    explicit BufferedReader(orx::io::Reader& inner) : inner_(inner), buf_(8192) {}
    orx::IoResult<std::size_t> read(orx::io::Bytes out) override {
        if (start_ == end_) {
            if (out.size() >= buf_.size()) return inner_.read(out);
            auto n = inner_.read(buf_);
            if (!n) return n;
            start_ = 0;
            end_ = *n;
        }
        std::size_t n = std::min(out.size(), end_ - start_);
        std::copy_n(buf_.begin() + static_cast<std::ptrdiff_t>(start_), n, out.begin());
        start_ += n;
        return n;
    }

private:
    orx::io::Reader& inner_;
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0, end_ = 0;
};

// A folder made on the way to the destination: its name in the folder that holds it, and
// which folder it is, so that nothing else put under that name is ever removed for it.
// `left` holds it open once the way went back up out of it ("new/a/../b" leaves "a"): it is
// then off the way up from the destination, on which the others are found.
struct MadeFolder {
    std::string name;
    dev_t dev;
    ino_t ino;
    orx::io::UniqueFd left;
};

bool is_folder(int fd, const MadeFolder& made) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == made.dev && st.st_ino == made.ino;
}

bool holds(int dir, const MadeFolder& made) {
    struct stat st {};
    return ::fstatat(dir, made.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == made.dev &&
           st.st_ino == made.ino;
}

// Removes the folders in `made`, the last made first (so each before the one it is in),
// each through its parent, found by going up from the folder itself. Those still above
// `last` (a descriptor of the last folder reached) are reached by going up from it; those
// left on the way are held open. Going up stops at the first that is not empty, or is no
// longer the folder made under its name: a folder put in its place, or anything moved into
// it, is never touched. Beyond the folders held, two descriptors at most are open at once,
// and no more than making the folders took.
void remove_made(int last, const std::vector<MadeFolder>& made) {
    orx::io::UniqueFd held;
    int cur = last;
    bool going_up = true;
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        const bool left = static_cast<bool>(folder->left);
        if (!left && !(going_up && is_folder(cur, *folder))) {
            going_up = false;
            continue;
        }
        orx::io::UniqueFd up(::openat(left ? folder->left.get() : cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const bool removed =
            up && holds(up.get(), *folder) && ::unlinkat(up.get(), folder->name.c_str(), AT_REMOVEDIR) == 0;
        if (left) continue;
        if (!removed) {
            going_up = false;
            continue;
        }
        held = std::move(up);
        cur = held.get();
    }
}

Failure leads_to_nothing(std::string_view path) {
    return {FailureKind::Other,
            display_path(path) + " is a link that leads to nothing. Name an existing folder or a new one."};
}

// Why the folder `name` in the folder open at `dir` could not be opened with `err`, said of
// `path`, the destination's path up to that name: a file (or a link to one) there, or a
// link that leads nowhere, else the system's reason.
Failure not_openable(int dir, const std::string& name, int err, std::string_view path) {
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(dir, name.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode))
        return not_a_folder(path);
    const bool unreachable = err == ENOENT || err == ENOTDIR || err == ELOOP;
    if (unreachable && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return leads_to_nothing(path);
    return Failure::from(IoError::from_errno(err));
}

// The folder to extract into, held open from the start: every later step goes through
// it, so a folder renamed meanwhile, and perhaps replaced by a link, is never reached
// through the link. When nothing is at the path, it is made with its missing parents,
// each one through the folder above it; should the extraction fail, the folders so made
// go again while they are empty (items already placed keep them). A link the user names
// is followed once, now, to the folder it leads to, and that folder's own path is used
// from then on.
class HeldDestination {
public:
    HeldDestination() = default;
    HeldDestination(const HeldDestination&) = delete;
    HeldDestination& operator=(const HeldDestination&) = delete;
    ~HeldDestination() {
        if (!kept_) remove_made(fd_.get(), made_);
    }

    Outcome<void> resolve(const std::string& dest) {
        struct stat st {};
        path_ = dest;
        if (::lstat(std::string(path::strip_trailing(dest)).c_str(), &st) != 0) return make(dest);
        if (S_ISLNK(st.st_mode)) {
            // The link itself, not a path through it: "link/" of a link to a file is not a
            // folder either.
            std::unique_ptr<char, decltype(&std::free)> real(
                ::realpath(std::string(path::strip_trailing(dest)).c_str(), nullptr), &std::free);
            if (!real || ::stat(real.get(), &st) != 0) return fail(leads_to_nothing(dest));
            path_ = real.get();
        }
        if (!S_ISDIR(st.st_mode)) return fail(not_a_folder(dest));
        // Only write and search permission are needed here: a drop-box destination (0733,
        // 0300) that may not be listed is opened as a path.
        fd_.reset(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd_) return errno_failure();
        return {};
    }

    // The path items are placed under and named by.
    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // The extraction succeeded: the destination stays, empty or not.
    void keep() { kept_ = true; }

private:
    // Makes `dest` and its missing parents, one folder at a time from the top, each through
    // the folder above it.
    Outcome<void> make(const std::string& dest) {
        // `held`: the folder reached so far; `above`: the one before it, kept open only so
        // that when this fails, going back up to remove what was made takes no more
        // descriptors than coming down did.
        orx::io::UniqueFd above, held(::open(dest.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!held) return errno_failure();
        int cur = held.get();
        for (std::size_t pos = 0; pos < dest.size();) {
            std::size_t slash = std::min(dest.find('/', pos), dest.size());
            const std::string name = dest.substr(pos, slash - pos);
            pos = slash + 1;
            if (name.empty() || name == ".") continue;
            orx::io::UniqueFd next(::openat(cur, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (next && name == "..") {
                // Back up out of a folder made on the way: it is held, to be found again.
                auto made = std::find_if(made_.rbegin(), made_.rend(), [](const MadeFolder& m) { return !m.left; });
                if (made != made_.rend() && is_folder(cur, *made)) {
                    made->left = std::move(held);
                    held = std::move(next);
                    cur = held.get();
                    continue;
                }
            }
            if (!next && errno == ENOENT) {
                if (::mkdirat(cur, name.c_str(), 0777) == 0) {
                    struct stat st {};
                    const bool known = ::fstatat(cur, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
                    if (known) made_.push_back(MadeFolder{name, st.st_dev, st.st_ino, {}});
                    next.reset(::openat(cur, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    // Made but not held: it goes at once, through the folder that holds it.
                    const int err = errno;
                    if (!next && known && holds(cur, made_.back())) {
                        (void)::unlinkat(cur, name.c_str(), AT_REMOVEDIR);
                        made_.pop_back();
                    }
                    errno = err;
                } else if (errno == EEXIST) {
                    next.reset(::openat(cur, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                }
            }
            if (!next) {
                Failure failure = not_openable(cur, name, errno, std::string_view(dest).substr(0, slash));
                above.reset();
                remove_made(cur, made_);
                made_.clear();
                return fail(std::move(failure));
            }
            above = std::move(held);
            held = std::move(next);
            cur = held.get();
        }
        fd_ = std::move(held);
        return {};
    }

    std::string path_;
    orx::io::UniqueFd fd_;
    std::vector<MadeFolder> made_;
    bool kept_ = false;
};

// The hidden folder inside the destination that everything is unpacked into, held open,
// like the destination, from the start. Removed when released, with everything left in
// it, wherever it is by then.
class StagingFolder {
public:
    explicit StagingFolder(const HeldDestination& dest) : dest_(dest.path()), dest_fd_(dest.fd()) {}
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() { (void)remove(); }

    Outcome<void> create() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto tag = fsops::random_tag();
            if (!tag) return fail(Failure::from(tag.error()));
            std::string name = ".orx-zip-" + *tag + ".partial";
            // 0700: plaintext lands here before it is moved into place.
            if (::mkdirat(dest_fd_, name.c_str(), 0700) == 0) {
                folder_.reset(::openat(dest_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!folder_) {
                    auto failure = errno_failure();
                    (void)::unlinkat(dest_fd_, name.c_str(), AT_REMOVEDIR);
                    return failure;
                }
                name_ = std::move(name);
                path_ = path::join(dest_, name_);
                return {};
            }
            if (errno != EEXIST) return errno_failure();
        }
        return errno_failure();
    }
    const std::string& path() const { return path_; }
    int folder() const { return folder_.get(); }
    // Removes the folder with everything in it; false when some of it is still there,
    // which then stays (and is named to the user).
    bool remove() {
        if (!folder_) return true;
        return orx::staging::remove_held(dest_fd_, name_, std::move(folder_)).has_value();
    }

private:
    std::string dest_;
    int dest_fd_;
    orx::io::UniqueFd folder_;
    std::string name_;
    std::string path_;
};

// The folders placing works in, open: `root` (for reading) holds the unpacked items,
// `staging` is where an old item is set aside when the file system cannot exchange names,
// and `dest` is the destination, which `dest_path` names.
struct PlaceFolders {
    int staging;
    int root;
    int dest;
    const std::string& dest_path;
};

Outcome<std::vector<std::filesystem::path>> place(const PlaceFolders& at, ConflictMode mode) {
    const std::string& dest = at.dest_path;
    auto names = orx_archive_crypto::io::list_names(at.root);
    if (!names) return io_failure(names.error());
    std::sort(names->begin(), names->end());  // name order: std::string compares bytes as unsigned
    std::vector<std::filesystem::path> placed;
    // Items go into the folder held open, never through a path: a check that the path
    // still names it keeps the placed paths true, and a link put in its place unused.
    auto moved_away = [&]() -> std::optional<Failure> {
        if (fsops::names(dest, at.dest)) return std::nullopt;
        std::string sentence = display_path(dest) + " was moved or replaced while the archive was being extracted. ";
        if (placed.empty()) return Failure{FailureKind::Other, sentence + "Nothing was extracted into it."};
        // What was placed went into the folder held open, wherever it is by now: named
        // there, not at the path, which may be a link to someone else's folder.
        auto now = fsops::path_of(at.dest);
        return Failure{FailureKind::Other,
                       sentence + "Only part of the archive was extracted, into " +
                           (now ? display_path(*now) : std::string("the folder that had that name")) + "."};
    };
    if (auto f = moved_away()) return fail(std::move(*f));
    if (mode == ConflictMode::Refuse) {
        for (const std::string& name : *names) {
            struct stat st {};
            if (::fstatat(at.dest, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                return fail(already_exists(path::join(dest, name)));
        }
    }
    // One item moved into place under `mode`: the path it took.
    auto place_one = [&](const std::string& name) -> Outcome<std::string> {
        std::string target = path::join(dest, name);
        if (mode == ConflictMode::KeepBoth) {
            auto moved = move_to_free_name(at.root, name, at.dest, target, {},
                                           [&](const std::filesystem::path& p) -> std::optional<Failure> {
                                               notify_place(p.native());
                                               return moved_away();
                                           });
            if (!moved) return fail(std::move(moved.error()));
            return moved->native();
        }
        notify_place(target);
        if (auto f = moved_away()) return fail(std::move(*f));
        auto r = fsops::move_no_replace(at.root, name, at.dest, name);
        if (!r && mode == ConflictMode::Refuse)
            return fail(fsops::is_exists(r.error()) ? already_exists(target) : Failure::from(r.error()));
        if (!r) {
            // Replace: what is there is swapped out.
            if (!fsops::is_exists(r.error())) return io_failure(r.error());
            auto aside = fsops::random_tag();
            if (!aside) return fail(Failure::from(aside.error()));
            if (auto s = swap_in(at.root, at.dest, name, at.staging, ".replaced-" + *aside); !s)
                return fail(std::move(s.error()));
        }
        return target;
    };
    for (const std::string& name : *names) {
        auto target = place_one(name);
        if (target) {
            placed.emplace_back(std::move(*target));
            continue;
        }
        // Once part of the archive is in the folder, whatever stops the rest says so, and
        // what stopped it; its kind stays the cause's.
        if (placed.empty()) return fail(std::move(target.error()));
        if (auto f = moved_away()) return fail(std::move(*f));
        Failure stopped = std::move(target.error());
        stopped.message = "Only part of the archive was extracted, into " + display_path(dest) + ": " +
                          display_path(name) + " could not be placed. " + stopped.message;
        return fail(std::move(stopped));
    }
    return placed;
}

// The sum of the uncompressed sizes of a ZIP's file entries (saturating), 0 when the
// archive cannot be read as a ZIP.
std::uint64_t zip_total(int fd) {
    namespace zr = orx::zip::read;
    orx::io::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return 0;
    auto zip = zr::ZipArchive::open(std::make_unique<zr::FileSource>(std::move(copy)));
    if (!zip) return 0;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (const auto& e : zip->entries()) {
        if (!e.is_dir) files.emplace_back(std::string(), e.uncompressed_size);
    }
    return Plan::from_sizes(files).total();
}

}  // namespace

Outcome<Opened> open_counting(const std::filesystem::path& archive, const std::filesystem::path& dest_path,
                              const orx::Passphrase& passphrase, ConflictMode mode, orx::Control& control,
                              std::atomic<std::uint64_t>* counter) {
    auto fd = open_archive(archive);
    if (!fd) return fail(std::move(fd.error()));
    return open_counting(std::move(*fd), dest_path, passphrase, mode, control, counter);
}

Outcome<Opened> open_counting(orx::io::UniqueFd fd, const std::filesystem::path& dest_path,
                              const orx::Passphrase& passphrase, ConflictMode mode, orx::Control& control,
                              std::atomic<std::uint64_t>* counter) {
    const std::string& named = dest_path.native();
    if (auto r = usable_path(named); !r) return fail(std::move(r.error()));
    auto is_zip = sniff(fd.get());
    if (!is_zip) return fail(std::move(is_zip.error()));

    if (*is_zip) {
        constexpr std::uint64_t kMargin = 16 * 1024 * 1024;
        std::uint64_t total = zip_total(fd.get());
        auto free = free_space_at(dest_path);
        std::uint64_t needed = 0;
        if (__builtin_add_overflow(total, kMargin, &needed)) needed = UINT64_MAX;
        if (free && total != 0 && *free < needed)
            return fail(FailureKind::Other, "There is not enough room to extract this. It needs " + size_text(needed) +
                                                " and " + size_text(*free) + " is free in " + display_path(named) +
                                                ". Nothing was written. Choose another folder.");
    }

    if (named.empty()) return fail(FailureKind::Other, "Name the folder to extract into.");
    HeldDestination destination;
    if (auto r = destination.resolve(named); !r) return fail(std::move(r.error()));
    const std::string& dest = destination.path();

    StagingFolder staging(destination);
    if (auto r = staging.create(); !r) return fail(std::move(r.error()));
    // The unpack root is named inside the staging folder held open, never by a path.
    const orx::staging::Destination unpack_root(staging.folder(), "open", path::join(staging.path(), "open"));

    orx::Result<std::uint64_t> bytes = 0;
    if (*is_zip) {
        namespace zr = orx::zip::read;
        bytes = zr::unpack(std::make_unique<zr::FileSource>(std::move(fd)), unpack_root, passphrase, control);
    } else {
        std::atomic<std::uint64_t> own{0};
        orx::io::FdReader file(fd.get());
        CountingReader counting(file, counter ? *counter : own);
        BufferedReader buffered(counting);
        bytes = orx::orx1::unpack(buffered, unpack_root, passphrase, control);
    }
    if (!bytes) return fail(Failure::from(bytes.error()));

    Outcome<std::vector<std::filesystem::path>> placed = std::vector<std::filesystem::path>{};
    {
        orx::io::UniqueFd root(::openat(staging.folder(), "open", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root)
            placed = errno_failure();
        else
            placed = place(PlaceFolders{staging.folder(), root.get(), destination.fd(), dest}, mode);
    }
    // What is still in the staging folder after placing is what could not be deleted of
    // replaced items: never left behind unmentioned.
    const std::string staging_path = staging.path();
    const bool remains = !staging.remove();
    // Folders this call made go again on failure only while empty: items already moved
    // into the destination keep it.
    if (!placed) {
        if (remains) placed.error().message += " " + remains_sentence(staging_path);
        return fail(std::move(placed.error()));
    }
    destination.keep();
    Opened result{std::move(*placed), *bytes, std::nullopt};
    if (remains) result.remains = staging_path;
    return result;
}

std::string remains_sentence(const std::filesystem::path& remains) {
    return "What was replaced could not be deleted completely. What is left of it is in " +
           display_path(remains.native()) + ".";
}

Outcome<orx::io::UniqueFd> open_archive(const std::filesystem::path& archive) {
    if (auto r = usable_path(archive.native()); !r) return fail(std::move(r.error()));
    auto fd = orx::io::open_regular_file(archive.native());
    if (!fd) return fail(fd.error().not_regular ? not_a_regular_file(archive.native()) : does_not_exist(archive.native()));
    return std::move(*fd);
}

orx::IoResult<std::size_t> CountingReader::read(orx::io::Bytes buf) {
    auto r = inner_.read(buf);
    if (r) counter_.fetch_add(*r, std::memory_order_relaxed);
    return r;
}

Outcome<bool> sniff(int fd) {
    std::array<std::uint8_t, 4> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_failure();
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno_failure();
    if (got == 4 && head[0] == 'P' && head[1] == 'K' &&
        ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8)))
        return true;
    if (got == 4 && head[0] == 'O' && head[1] == 'R' && head[2] == 'X' && head[3] == 'Z') return false;
    return fail(FailureKind::Unsupported, kNotAnArchive);
}

std::optional<std::uint64_t> free_space_at(const std::filesystem::path& start) {
    std::string p = start.native();
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
        auto up = path::parent(p);
        if (!up || up->empty() || *up == p) return std::nullopt;
        p = std::move(*up);
    }
    struct statvfs s {};
    int rc;
    do {
        rc = ::statvfs(p.c_str(), &s);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    unsigned long long unit = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
    unsigned long long bytes = 0;
    if (__builtin_mul_overflow(static_cast<unsigned long long>(s.f_bavail), unit, &bytes)) return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

Outcome<std::vector<std::filesystem::path>> open_into(const std::filesystem::path& unpack_root,
                                                      const std::filesystem::path& dest, ConflictMode mode) {
    const std::string& root_path = unpack_root.native();
    orx::io::UniqueFd root(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return errno_failure();
    orx::io::UniqueFd staging(::open(path::folder_of(root_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!staging) return errno_failure();
    orx::io::UniqueFd dest_fd(
        ::open(std::string(path::strip_trailing(dest.native())).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dest_fd) return errno_failure();
    return place(PlaceFolders{staging.get(), root.get(), dest_fd.get(), dest.native()}, mode);
}

}  // namespace brevane_lib::archive
