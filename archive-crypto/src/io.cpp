/*
 * Linux I/O building blocks. They cover memory wiping through OPENSSL_cleanse, a zero-filled
 * SecureBuffer wiped on release, a descriptor owner, a buffered descriptor writer, in-memory
 * readers and writers, folder listing, and opening regular files. Opens use O_NONBLOCK so FIFOs
 * and devices cannot hang them, then check the type and restore blocking mode. Opens can refuse
 * links, and can keep relative paths beneath a folder with openat2, falling back to a walk one
 * folder at a time. A refusal carries the IoError plus whether the path existed but was not a
 * regular file.
 */
#include "orx_archive_crypto/io.hpp"

#include "orx_archive_crypto/path.hpp"

#include <openssl/crypto.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orx_archive_crypto::io {

void wipe(void* p, std::size_t n) {
    // Null or empty ranges are skipped. The test hook sees the memory just before it is cleansed,
    // and OPENSSL_cleanse keeps the overwrite from being optimised away.
    if (p == nullptr || n == 0) return;
    if (test_seam::before_wipe) test_seam::before_wipe(p, n);
    OPENSSL_cleanse(p, n);
}

// Value-initialised, so the buffer starts zeroed. Size 0 allocates nothing.
SecureBuffer::SecureBuffer(std::size_t size) : p_(size ? new std::uint8_t[size]() : nullptr), n_(size) {}

SecureBuffer::~SecureBuffer() { release(); }

SecureBuffer::SecureBuffer(SecureBuffer&& o) noexcept : p_(o.p_), n_(o.n_) {
    o.p_ = nullptr;
    o.n_ = 0;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& o) noexcept {
    // Without this guard a self-move would wipe and free the very buffer being kept.
    if (this != &o) {
        release();
        p_ = o.p_;
        n_ = o.n_;
        o.p_ = nullptr;
        o.n_ = 0;
    }
    return *this;
}

void SecureBuffer::release() {
    wipe(p_, n_);
    delete[] p_;
    p_ = nullptr;
    n_ = 0;
}

void UniqueFd::reset(int fd) {
    // Close errors are ignored here; `close()` is the path that reports them.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

IoResult<void> UniqueFd::close() {
    int fd = release();
    // Never retried, not even after EINTR: Linux has released the descriptor by then.
    if (fd >= 0 && ::close(fd) != 0) return fail_io(IoError::last_os_error());
    return {};
}

IoResult<std::size_t> FdReader::read(Bytes buf) {
    // A single read that may return fewer bytes. EINTR comes back as Interrupted for callers to
    // retry.
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0) return fail_io(IoError::last_os_error());
    return static_cast<std::size_t>(n);
}

IoResult<void> write_all_fd(int fd, ConstBytes data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_io(IoError::last_os_error());
        }
        // A write of 0 bytes is turned into an error so the loop cannot spin forever.
        if (n == 0) return fail_io(IoError::custom(IoKind::Other, "failed to write whole buffer"));
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

FdWriter::FdWriter(int fd, std::size_t buffer) : fd_(fd), buf_(buffer) {}

FdWriter::~FdWriter() {
    (void)drain();
    wipe(buf_.data(), buf_.size());
}

IoResult<void> FdWriter::drain() {
    if (fill_ == 0) return {};
    auto r = write_all_fd(fd_, {buf_.data(), fill_});
    // `written_` grows and `fill_` resets even when the write fails, so buffered bytes are not
    // retried.
    written_ += fill_;
    fill_ = 0;
    return r;
}

IoResult<void> FdWriter::write_all(ConstBytes data) {
    // With an 8-byte buffer holding 5 bytes, adding 4 drains the 5 and buffers the 4, while adding
    // 10 drains and writes all 10 directly. A write that exactly fills the buffer stays buffered.
    if (fill_ + data.size() > buf_.size()) {
        if (auto r = drain(); !r) return r;
        // Large writes go straight through; copying them buys nothing.
        if (data.size() >= buf_.size()) {
            auto r = write_all_fd(fd_, data);
            written_ += data.size();
            return r;
        }
    }
    std::memcpy(buf_.data() + fill_, data.data(), data.size());
    fill_ += data.size();
    return {};
}

IoResult<void> FdWriter::flush() { return drain(); }

IoResult<std::size_t> SpanReader::read(Bytes buf) {
    // `pos_` never passes the end of `data_`, so reads at the end return 0.
    std::size_t n = std::min(buf.size(), data_.size() - pos_);
    if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

IoResult<void> VectorWriter::write_all(ConstBytes data) {
    out_.insert(out_.end(), data.begin(), data.end());
    return {};
}

IoError nul_in_path() { return IoError::custom(IoKind::Other, "a path contains a NUL byte"); }

std::expected<UniqueFd, OpenRefusal> open_regular_file(const std::string& path, bool no_follow) {
    // A NUL is refused up front, because `c_str` would silently cut the path there.
    if (path::has_nul(path)) return std::unexpected<OpenRefusal>(OpenRefusal{nul_in_path(), false});
    return open_regular_file_at(AT_FDCWD, path.c_str(), no_follow);
}

namespace {

// O_NONBLOCK stops the open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::unexpected<OpenRefusal> refuse(IoError e, bool not_regular = false) {
    return std::unexpected<OpenRefusal>(OpenRefusal{std::move(e), not_regular});
}

// The checks after an open made with `flags` (which hold O_NONBLOCK).
std::expected<UniqueFd, OpenRefusal> checked_regular(UniqueFd fd, int flags, struct ::stat* st) {
    // `errno` still holds the open's failure here, since nothing has run in between.
    if (!fd) return refuse(IoError::last_os_error());
    struct stat own {};
    if (st == nullptr) st = &own;
    if (::fstat(fd.get(), st) != 0) return refuse(IoError::last_os_error());
    // The `true` marks a path that exists but is not a regular file, as opposed to an OS failure.
    if (!S_ISREG(st->st_mode)) return refuse(IoError::custom(IoKind::Other, "not a regular file"), true);
    // The status flags are exactly those of the open above, so they need not be asked for:
    // F_SETFL ignores the access mode and the open-time flags, and clears O_NONBLOCK.
    if (::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(IoError::last_os_error());
    return fd;
}

}  // namespace

std::expected<UniqueFd, OpenRefusal> open_regular_file_at(int dir, const char* name, bool no_follow,
                                                          struct ::stat* st) {
    const int flags = kReadFlags | (no_follow ? O_NOFOLLOW : 0);
    return checked_regular(UniqueFd(::openat(dir, name, flags)), flags, st);
}

std::expected<UniqueFd, OpenRefusal> open_regular_file_beneath(int dir, const char* relative, struct ::stat* st) {
    const int flags = kReadFlags | O_NOFOLLOW;
    // A single name needs only O_NOFOLLOW. Longer paths use openat2, where RESOLVE_BENEATH rejects
    // absolute paths and escapes upward and RESOLVE_NO_SYMLINKS rejects a link in any component.
    if (std::strchr(relative, '/') == nullptr)
        return checked_regular(UniqueFd(::openat(dir, relative, flags)), flags, st);
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, dir, relative, &how, sizeof how)));
    // Only ENOSYS or EPERM lead to the fallback. Any other failure, including a refusal by the
    // resolve flags, goes to `checked_regular`, which reports the errno.
    if (fd || (errno != ENOSYS && errno != EPERM)) return checked_regular(std::move(fd), flags, st);
    // Where the call is not offered: one folder at a time, none of them a link (to this
    // open a link is "not a directory").
    UniqueFd at;
    std::string part;
    for (const char* p = relative;;) {
        const char* slash = std::strchr(p, '/');
        if (slash == nullptr) return checked_regular(UniqueFd(::openat(at ? at.get() : dir, p, flags)), flags, st);
        part.assign(p, slash);
        // Each folder is opened with O_PATH and O_NOFOLLOW, so a link component fails. Moving
        // `next` into `at` closes the previous folder.
        UniqueFd next(::openat(at ? at.get() : dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return refuse(IoError::last_os_error());
        at = std::move(next);
        p = slash + 1;
    }
}

bool out_of_descriptors(const Error& e) {
    const IoError* io = e.io_error();
    // EMFILE and ENFILE mean the process or system ran out of descriptors. Only an Error that
    // still carries its errno is recognised.
    return io != nullptr && (io->os_errno() == EMFILE || io->os_errno() == ENFILE);
}

IoResult<std::vector<std::string>> list_names(const std::string& folder) {
    if (path::has_nul(folder)) return fail_io(nul_in_path());
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail_io(IoError::last_os_error());
    return list_names(fd.get());
}

IoResult<std::vector<std::string>> list_names(int fd) {
    // Read straight from the descriptor: a DIR stream would need a descriptor of its own.
    std::vector<char> buf(32768);
    std::vector<std::string> names;
    for (;;) {
        ssize_t n = ::getdents64(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_io(IoError::last_os_error());
        }
        if (n == 0) return names;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf.data() + at);
            std::string_view name(e->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
            at += e->d_reclen;
        }
    }
}

}  // namespace orx_archive_crypto::io
