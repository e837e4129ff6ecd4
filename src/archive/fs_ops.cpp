/*
 * Supplies the archive code's low-level file-system steps: random name tags, lookups that ask an
 * open descriptor where its folder is now or whether a path still names it, and renames that never
 * replace. move_no_replace tries renameat2 with RENAME_NOREPLACE, then a hard link, then a check
 * followed by a plain rename. exchange has no fallback, so callers test its error with
 * is_unsupported_flag and take their own way. Each failure carries the errno it came from, which
 * is_exists and is_unsupported_flag read back.
 */
#include "archive/fs_ops.hpp"

#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/path.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace brevane_lib::archive::fsops {

namespace orx = orx_archive_crypto;
using orx::Error;
using orx::IoError;

namespace {

// Wraps an errno value as a failed IoResult, so each step below reports the system's own reason.
orx::IoResult<void> os_failure(int err) { return orx::error::fail_io(IoError::from_errno(err)); }

}  // namespace

orx::Result<std::string> random_tag() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    std::array<std::uint8_t, 16> pool{};
    // Loops until six characters are kept; bytes of 248 or more are skipped, so one round of 16
    // may keep fewer than 16.
    while (out.size() < 6) {
        if (auto r = orx::passphrase::fill_random(pool); !r) return orx::error::fail(std::move(r.error()));
        for (std::uint8_t b : pool) {
            // 248 = 4 x 62: larger bytes are dropped so that every character is equally likely.
            if (b < 248 && out.size() < 6) out += kAlphabet[b % 62];
        }
    }
    return out;
}

std::optional<std::string> path_of(int dir_fd) {
    std::string link = "/proc/self/fd/" + std::to_string(dir_fd);
    std::string buf(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    // A result that fills the whole buffer may have been cut short, and one not starting with '/'
    // is not a folder path, so both give nothing.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() || buf[0] != '/') return std::nullopt;
    // A deleted folder is still named, with " (deleted)" added: nothing is there any more.
    struct stat st {};
    if (::fstat(dir_fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
    return buf.substr(0, static_cast<std::size_t>(n));
}

bool names(const std::string& path, int fd) {
    struct stat named {}, held {};
    return ::lstat(std::string(orx::path::strip_trailing(path)).c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::optional<std::string> first_non_folder(const std::string& path) {
    for (std::size_t pos = 0; pos < path.size();) {
        // Each pass takes the prefix up to the next '/': for "/a/b" the parts tested are "/a" and
        // then "/a/b"; the empty parts that a leading or doubled slash makes are skipped.
        const std::size_t end = std::min(path.find('/', pos), path.size());
        if (end > pos) {
            const std::string part = path.substr(0, end);
            struct stat st {};
            if (::stat(part.c_str(), &st) != 0) return std::nullopt;
            if (!S_ISDIR(st.st_mode)) return part;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

orx::IoResult<void> move_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Only these errno values mean the flag is not understood; any other, EEXIST included, is the
    // final answer.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return os_failure(err);
    // Without the flag, a hard link is still an atomic "create only if absent" for files.
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
        (void)::unlinkat(from_dir, from.c_str(), 0);
        return {};
    }
    err = errno;
    // linkat gives EPERM for a folder and where hard links are not allowed; any other error,
    // EEXIST included, is final.
    if (err != EPERM && err != ENOTSUP) return os_failure(err);
    // Folders, and file systems without hard links: only a check is left, with its window.
    struct stat st {};
    if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return os_failure(EEXIST);
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return os_failure(errno);
    return {};
}

orx::IoResult<void> exchange(int a_dir, const std::string& a, int b_dir, const std::string& b) {
    if (::renameat2(a_dir, a.c_str(), b_dir, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    return os_failure(errno);
}

bool is_exists(const IoError& e) { return e.os_errno() == EEXIST; }

bool is_unsupported_flag(const IoError& e) {
    return e.os_errno() == EINVAL || e.os_errno() == ENOSYS || e.os_errno() == ENOTSUP;
}

}  // namespace brevane_lib::archive::fsops
