// Generic byte streams and the small owning types every module of the library moves
// data with: readers and writers that report `IoError`, file descriptors that close
// themselves, and buffers that wipe themselves because they may hold plaintext or keys.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orx_archive_crypto/error.hpp"

namespace orx_archive_crypto::io {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

class Reader {
public:
    virtual ~Reader() = default;
    // Up to buf.size() bytes; 0 only at the end of the input (or for an empty buffer).
    virtual IoResult<std::size_t> read(Bytes buf) = 0;
};

class Writer {
public:
    virtual ~Writer() = default;
    // All of `data`, or an error (some of it may have been written).
    virtual IoResult<void> write_all(ConstBytes data) = 0;
    virtual IoResult<void> flush() { return {}; }
};

// Overwrites memory in a way the optimiser keeps.
void wipe(void* p, std::size_t n);

namespace test_seam {
// Shown every region right before `wipe` overwrites it, so tests can see that a secret
// passed through here before its memory was released. Empty outside tests.
inline std::function<void(const void* p, std::size_t n)> before_wipe;
}  // namespace test_seam

// A heap buffer of fixed capacity that wipes its whole capacity when released.
class SecureBuffer {
public:
    SecureBuffer() = default;
    explicit SecureBuffer(std::size_t size);  // zero-filled
    ~SecureBuffer();
    SecureBuffer(SecureBuffer&& o) noexcept;
    SecureBuffer& operator=(SecureBuffer&& o) noexcept;
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    std::uint8_t* data() { return p_; }
    const std::uint8_t* data() const { return p_; }
    std::size_t size() const { return n_; }
    Bytes span() { return {p_, n_}; }
    ConstBytes span() const { return {p_, n_}; }
    std::uint8_t& operator[](std::size_t i) { return p_[i]; }
    void clear() { wipe(p_, n_); }

private:
    void release();
    std::uint8_t* p_ = nullptr;
    std::size_t n_ = 0;
};

// An owned file descriptor, closed when released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);
    // Closes now and reports what close says: for a file just written a failure can mean
    // its data never reached the disk (network file systems report write-back errors
    // only here). The descriptor is gone either way; an empty one closes without error.
    IoResult<void> close();

private:
    int fd_ = -1;
};

// Reads a file descriptor it does not own.
class FdReader final : public Reader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    IoResult<std::size_t> read(Bytes buf) override;

private:
    int fd_;
};

// Writes a file descriptor it does not own, through a buffer so that small writes
// (tar headers, ZIP records) do not each become a system call. `flush` also runs
// when the writer is released, errors ignored: callers that care call it themselves.
class FdWriter final : public Writer {
public:
    explicit FdWriter(int fd, std::size_t buffer = 1 << 20);
    ~FdWriter() override;
    IoResult<void> write_all(ConstBytes data) override;
    IoResult<void> flush() override;
    std::uint64_t position() const { return written_ + fill_; }

private:
    IoResult<void> drain();
    int fd_;
    std::vector<std::uint8_t> buf_;
    std::size_t fill_ = 0;
    std::uint64_t written_ = 0;
};

// Reads an in-memory byte range.
class SpanReader final : public Reader {
public:
    explicit SpanReader(ConstBytes data) : data_(data) {}
    IoResult<std::size_t> read(Bytes buf) override;
    std::size_t position() const { return pos_; }

private:
    ConstBytes data_;
    std::size_t pos_ = 0;
};

// Appends to a vector it does not own.
class VectorWriter final : public Writer {
public:
    explicit VectorWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    IoResult<void> write_all(ConstBytes data) override;

private:
    std::vector<std::uint8_t>& out_;
};

// Writes all of `data` to `fd`, retrying interrupted and short writes.
IoResult<void> write_all_fd(int fd, ConstBytes data);

// Writes straight to a file descriptor it does not own, unbuffered: for callers that
// already move data in large blocks, where a buffer would only add a copy.
class FdSink final : public Writer {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    IoResult<void> write_all(ConstBytes data) override { return write_all_fd(fd_, data); }

private:
    int fd_;
};

// The error for a path that holds a NUL byte (see `path::has_nul`); every function of the
// library that takes a path refuses such a path with it.
IoError nul_in_path();

// Why `open_regular_file` refused.
struct OpenRefusal {
    // The system's error of the open (or of the steps after it); for `not_regular` a
    // description of its own.
    IoError error;
    // The path opened, but it is a folder, a pipe, a device or a socket.
    bool not_regular = false;
};

// Opens a file for reading, and only a regular file, without ever blocking: the open is
// made with O_NONBLOCK (opening a FIFO, or reading a device, could otherwise wait for
// ever), the open descriptor is checked to be a regular file, and O_NONBLOCK is cleared
// again. With `no_follow` a link at the last component is refused by the open (ELOOP).
// Every file the system reads whole (archives, input files) is opened here.
std::expected<UniqueFd, OpenRefusal> open_regular_file(const std::string& path, bool no_follow = false);
// The same for `name` relative to the folder open at `dir` (or AT_FDCWD). The metadata
// the check read from the open descriptor goes to `st` when given, so a caller that
// needs it asks the system only once.
std::expected<UniqueFd, OpenRefusal> open_regular_file_at(int dir, const char* name, bool no_follow = false,
                                                          struct ::stat* st = nullptr);
// The same for `relative` (names joined by "/") below the folder open at `dir`, never
// through a link at any step and never out of that folder: a folder on the way replaced
// by a link is refused (ELOOP or ENOTDIR), not followed.
std::expected<UniqueFd, OpenRefusal> open_regular_file_beneath(int dir, const char* relative,
                                                               struct ::stat* st = nullptr);

// Whether `e` failed for want of descriptors (the process's or the system's limit on open
// files): work done ahead then waits and is done again with fewer files open.
bool out_of_descriptors(const Error& e);

// The names in a folder, in listing order, without "." and "..". The whole listing is
// read before it is returned, so callers may change the folder afterwards.
IoResult<std::vector<std::string>> list_names(const std::string& folder);
// The same for a folder just opened (for reading) at `fd`: the listing is read from the
// descriptor's position, which ends at the end of the listing; the descriptor stays open.
IoResult<std::vector<std::string>> list_names(int fd);

inline ConstBytes as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace orx_archive_crypto::io
