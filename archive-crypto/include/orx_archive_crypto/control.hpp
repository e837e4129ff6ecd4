// Progress and cancellation for every long operation of the library, and the
// byte-moving helpers that report progress and honour cancellation.
//
// Cancellation is cooperative: the caller's other thread sets the shared flag; the
// operation polls it before starting, before each read of an input file and after
// every block it copies (64 KiB), so it stops within one block; a walk of the inputs
// polls it before each entry it measures and each folder it lists. Callbacks run
// synchronously on the operation's thread and must not throw.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::control {

inline constexpr std::size_t kCopyBlock = 65536;

struct Totals {
    std::optional<std::uint64_t> entries;  // files and folders together
    std::optional<std::uint64_t> bytes;    // file bytes
};

struct EntryNotice {
    std::string name;
    std::uint64_t index = 0;
    std::uint64_t size = 0;  // 0 for folders
    bool is_dir = false;
};

struct Control {
    std::function<void(std::uint64_t)> progress;
    std::function<void(const Totals&)> plan;
    std::function<void(const EntryNotice&)> entry;
    const std::atomic<bool>* cancel = nullptr;
    std::uint64_t done = 0;

    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
    Result<void> check() const;
    Result<void> advance(std::uint64_t n);
    void announce_plan(const Totals& totals) const;
    void announce_entry(std::uint64_t index, std::string_view name, std::uint64_t size, bool is_dir) const;
};

// A zero-filled 64 KiB buffer that wipes itself when released.
io::SecureBuffer copy_buffer();

// Moves everything from `reader` to `writer`; returns the number of bytes moved.
Result<std::uint64_t> copy(io::Reader& reader, io::Writer& writer, Control& control);
// The same through the caller's buffer (at least one byte, read in blocks of its size):
// for callers that copy many small files and keep one buffer for all of them.
Result<std::uint64_t> copy(io::Reader& reader, io::Writer& writer, Control& control, io::Bytes buffer);

// Fills `buf` as far as the input allows; fewer bytes only at the end of the input.
IoResult<std::size_t> read_full(io::Reader& reader, io::Bytes buf);

// Reads and advances the control on every read; cancellation leaves as an I/O error
// carrying `Cancelled`.
class ControlledReader final : public io::Reader {
public:
    ControlledReader(Control& control, io::Reader& inner) : control_(control), inner_(inner) {}
    IoResult<std::size_t> read(io::Bytes buf) override;

private:
    Control& control_;
    io::Reader& inner_;
};

// Reads exactly the size a file had when it was measured, and fails if the file
// shrank or grew since.
class ExactReader final : public io::Reader {
public:
    ExactReader(std::uint64_t size, io::Reader& inner) : remaining_(size), inner_(inner) {}
    IoResult<std::size_t> read(io::Bytes buf) override;
    std::uint64_t remaining() const { return remaining_; }

private:
    std::uint64_t remaining_;
    io::Reader& inner_;
};

// Reads a file measured at `into.size()` bytes whole into `into` and makes sure it ends
// there: one that shrank or grew since it was measured fails as with `ExactReader`.
Result<void> read_whole(io::Reader& file, io::Bytes into);

}  // namespace orx_archive_crypto::control

namespace orx_archive_crypto {
using control::Control;
}
