/*
 * Control's cancellation, progress and announcement helpers, plus the read loops used while
 * archiving. `copy` streams a reader into a writer, adding each chunk to `control.done`, reporting
 * the running total and checking for cancellation before the first read and after every chunk.
 * `read_full` fills a buffer until the reader ends. `ExactReader` holds a reader to a promised
 * length and refuses a file that shrank or grew. `read_whole` combines the two to load a file of
 * known size. Interrupted reads are retried everywhere instead of being reported.
 */
#include "orx_archive_crypto/control.hpp"

#include <algorithm>

namespace orx_archive_crypto::control {

Result<void> Control::check() const {
    if (cancelled()) return error::fail(Error::cancelled());
    return {};
}

// Progress gets the cumulative count, not the chunk: chunks of 4 and 6 report 4, then 10.
// Cancellation is checked only after that report.
Result<void> Control::advance(std::uint64_t n) {
    done += n;
    if (progress) progress(done);
    return check();
}

void Control::announce_plan(const Totals& totals) const {
    if (plan) plan(totals);
}

void Control::announce_entry(std::uint64_t index, std::string_view name, std::uint64_t size, bool is_dir) const {
    if (!entry) return;
    EntryNotice notice{std::string(name), index, size, is_dir};
    entry(notice);
}

io::SecureBuffer copy_buffer() { return io::SecureBuffer(kCopyBlock); }

Result<std::uint64_t> copy(io::Reader& reader, io::Writer& writer, Control& control) {
    io::SecureBuffer buf = copy_buffer();
    return copy(reader, writer, control, buf.span());
}

// The check before the first read means a cancelled run reads and writes nothing. The result is
// the byte total, returned when a read yields 0.
Result<std::uint64_t> copy(io::Reader& reader, io::Writer& writer, Control& control, io::Bytes buf) {
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader.read(buf);
        if (!n) {
            if (n.error().kind() == IoKind::Interrupted) continue;
            return error::fail(Error::from(std::move(n.error())));
        }
        if (*n == 0) return total;
        if (auto w = writer.write_all(buf.first(*n)); !w) return error::fail(Error::from(std::move(w.error())));
        // Same counting as `advance`, but the cancellation check waits until `total` also includes
        // the chunk.
        control.done += *n;
        if (control.progress) control.progress(control.done);
        total += *n;
        if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    }
}

// A count below `buf.size()` is not an error. It only means the reader reached its end, and
// callers decide what a short fill means.
IoResult<std::size_t> read_full(io::Reader& reader, io::Bytes buf) {
    std::size_t filled = 0;
    while (filled < buf.size()) {
        auto n = reader.read(buf.subspan(filled));
        if (!n) {
            if (n.error().kind() == IoKind::Interrupted) continue;
            return error::fail_io(std::move(n.error()));
        }
        if (*n == 0) break;
        filled += *n;
    }
    return filled;
}

IoResult<std::size_t> ControlledReader::read(io::Bytes buf) {
    // A cancellation is turned into an IoError through `into_io`, so it can pass through Reader
    // interfaces and `Error::from` can recover it as Cancelled.
    if (auto c = control_.check(); !c) return error::fail_io(std::move(c.error()).into_io());
    auto n = inner_.read(buf);
    if (!n) return n;
    if (auto c = control_.advance(*n); !c) return error::fail_io(std::move(c.error()).into_io());
    return n;
}

IoResult<std::size_t> ExactReader::read(io::Bytes buf) {
    // While bytes are still owed, reading 0 means the file ended early. An empty `buf` returns 0
    // without touching the inner reader.
    if (remaining_ > 0) {
        if (buf.empty()) return 0;
        // This keeps the request within what is owed: with 10 bytes remaining and a 4096-byte
        // buffer, it asks for 10.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), remaining_));
        auto n = inner_.read(buf.first(want));
        if (!n) return n;
        if (*n == 0)
            return error::fail_io(Error::invalid_input("a file shrank while it was being archived").into_io());
        remaining_ -= *n;
        return n;
    }
    // Once everything promised has been read, a one-byte probe must find the end. Any byte found
    // means the file grew.
    std::uint8_t probe = 0;
    auto n = inner_.read({&probe, 1});
    if (!n) return n;
    if (*n == 0) return 0;
    return error::fail_io(Error::invalid_input("a file grew while it was being archived").into_io());
}

Result<void> read_whole(io::Reader& file, io::Bytes into) {
    ExactReader exact(into.size(), file);
    if (auto n = read_full(exact, into); !n) return error::fail(Error::from(std::move(n.error())));
    for (;;) {  // the end must come now: a file that grew is refused
        std::uint8_t probe = 0;
        auto n = exact.read({&probe, 1});
        // Success here means the probe read 0. A byte found makes ExactReader fail instead, which
        // takes the return below.
        if (n) return {};
        if (n.error().kind() == IoKind::Interrupted) continue;
        return error::fail(Error::from(std::move(n.error())));
    }
}

}  // namespace orx_archive_crypto::control
