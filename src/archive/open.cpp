#include "archive/open.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "archive/fs_ops.hpp"
#include "archive/names.hpp"
#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/staging.hpp"

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;
namespace path = orx_archive_crypto::path;
using orx::Error;
using orx::IoError;

namespace {

constexpr const char* kNotAnArchive =
    "This is not an archive this app can open (it is neither a .orxz file nor a zip).";

std::unexpected<Failure> io_failure(const IoError& e) { return fail(Failure::from(e)); }
std::unexpected<Failure> errno_failure() { return io_failure(IoError::last_os_error()); }

void notify_place(const std::string& target) {
    if (test_seam::before_place) test_seam::before_place(target);
}

Outcome<std::vector<std::string>> list_names(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return errno_failure();
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (d == nullptr) {
            if (errno != 0) return errno_failure();
            break;
        }
        std::string_view n(d->d_name);
        if (n != "." && n != "..") names.emplace_back(n);
    }
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
    return names;
}

// Replace: the new item takes the target's place in one step and the old one lands where
// the new one was, inside the staging folder, from where it is removed.
Outcome<void> swap_in(const std::string& from, const std::string& target, const std::string& aside) {
    auto swapped = fsops::exchange(AT_FDCWD, from, AT_FDCWD, target);
    if (!swapped) {
        if (!fsops::is_unsupported_flag(swapped.error())) return io_failure(swapped.error());
        // No exchange on this file system: set the old item aside first, and put it back
        // should the new one fail to move in.
        if (auto r = fsops::move_no_replace(AT_FDCWD, target, AT_FDCWD, aside); !r) return io_failure(r.error());
        if (auto r = fsops::move_no_replace(AT_FDCWD, from, AT_FDCWD, target); !r) {
            (void)fsops::move_no_replace(AT_FDCWD, aside, AT_FDCWD, target);
            return io_failure(r.error());
        }
        if (auto r = orx::staging::remove_tree(aside); !r) return fail(Failure::from(r.error()));
        return {};
    }
    if (auto r = orx::staging::remove_tree(from); !r) return fail(Failure::from(r.error()));
    return {};
}

}  // namespace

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
    const std::string& root = unpack_root.native();
    auto names = list_names(root);
    if (!names) return fail(std::move(names.error()));
    if (mode == ConflictMode::Refuse) {
        for (const std::string& name : *names) {
            std::string target = path::join(dest.native(), name);
            if (fsops::exists_no_follow(target)) return fail(already_exists(target));
        }
    }
    // Where an old item is set aside when the file system cannot exchange names.
    std::string aside_dir = path::folder_of(root);
    std::vector<std::filesystem::path> placed;
    for (const std::string& name : *names) {
        std::string from = path::join(root, name);
        std::string target = path::join(dest.native(), name);
        switch (mode) {
        case ConflictMode::Refuse: {
            notify_place(target);
            auto r = fsops::move_no_replace(AT_FDCWD, from, AT_FDCWD, target);
            if (!r) return fail(fsops::is_exists(r.error()) ? already_exists(target) : Failure::from(r.error()));
            break;
        }
        case ConflictMode::KeepBoth: {
            // A name taken between choosing it and the move only moves us to the next one.
            for (;;) {
                target = unused_path(target).native();
                notify_place(target);
                auto r = fsops::move_no_replace(AT_FDCWD, from, AT_FDCWD, target);
                if (r) break;
                if (!fsops::is_exists(r.error())) return io_failure(r.error());
                target = path::join(dest.native(), name);
            }
            break;
        }
        case ConflictMode::Replace: {
            notify_place(target);
            auto r = fsops::move_no_replace(AT_FDCWD, from, AT_FDCWD, target);
            if (!r) {
                if (!fsops::is_exists(r.error())) return io_failure(r.error());
                auto aside = fsops::random_tag();
                if (!aside) return fail(Failure::from(aside.error()));
                if (auto s = swap_in(from, target, path::join(aside_dir, ".replaced-" + *aside)); !s)
                    return fail(std::move(s.error()));
            }
            break;
        }
        }
        placed.emplace_back(target);
    }
    return placed;
}

}  // namespace brevane_lib::archive
