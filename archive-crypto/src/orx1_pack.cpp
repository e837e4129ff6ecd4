#include "orx_archive_crypto/orx1_pack.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "orx1_pack_internal.hpp"
#include "orx_archive_crypto/parallel.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "tar.hpp"

namespace orx_archive_crypto::orx1 {

namespace {

std::optional<std::int64_t> seconds_of(const std::optional<std::chrono::system_clock::time_point>& t) {
    if (!t) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}


std::string type_name(std::uint8_t t) {
    switch (t) {
        case '1': return "Link";
        case '2': return "Symlink";
        case '3': return "Char";
        case '4': return "Block";
        case '6': return "Fifo";
        case 'S': return "GNUSparse";
        case 'g': return "XGlobalHeader";
        case 'L': return "GNULongName";
        case 'K': return "GNULongLink";
        case 'x': return "XHeader";
        default: return "__Nonexhaustive(" + std::to_string(t) + ")";
    }
}

Result<std::uint64_t> unpack_entries(tar::Reader& tr, const std::string& root, Control& control) {
    auto maker = staging::EntryMaker::open(root);
    if (!maker) return error::fail(std::move(maker.error()));
    // One copy buffer for every file: plaintext, wiped when released.
    io::SecureBuffer buffer = control::copy_buffer();
    std::uint64_t total = 0;
    for (std::uint64_t index = 0;; ++index) {
        auto next = tr.next();
        if (!next) return error::fail(Error::from(std::move(next.error())));
        if (!*next) return total;
        const tar::Entry& e = **next;
        if (!error::is_utf8(e.name)) return error::fail(Error::damaged("an entry name is not UTF-8"));
        auto rel = walk::safe_relative_path(e.name);
        if (!rel) return error::fail(std::move(rel.error()));
        bool is_dir = e.type == '5';
        control.announce_entry(index, e.name, is_dir ? 0 : e.size, is_dir);
        if (e.type == '0' || e.type == 0 || e.type == '7') {
            auto fd = maker->create_file(*rel);
            if (!fd) return error::fail(std::move(fd.error()));
            io::FdSink sink(fd->get());
            auto n = control::copy(tr.data(), sink, control, buffer.span());
            if (!n) return error::fail(std::move(n.error()));
            total += *n;
            if (e.mtime) staging::set_modified(fd->get(), *e.mtime);
            if (auto c = fd->close(); !c) return error::fail(Error::from(std::move(c.error())));
        } else if (is_dir) {
            if (auto r = maker->create_folder(*rel); !r) return error::fail(std::move(r.error()));
        } else {
            return error::fail(Error::unsupported("a tar entry of type " + type_name(e.type) + " is not unpacked"));
        }
    }
}

}  // namespace

namespace detail {

Result<void> pack_into(std::span<const std::string> inputs, Orx1Writer& writer, io::Writer& out, Control& control) {
    return pack_counted(inputs, walk::count(inputs), writer, out, control);
}

Result<void> pack_counted(std::span<const std::string> inputs, Result<control::Totals> totals, Orx1Writer& writer,
                          io::Writer& out, Control& control) {
    if (!totals) return error::fail(std::move(totals.error()));
    control.announce_plan(*totals);

    tar::Writer tw(writer);
    std::uint64_t index = 0;
    auto walked = walk::walk_opening(inputs, [&](const walk::Entry& e, io::UniqueFd opened) -> Result<void> {
        control.announce_entry(index++, e.name, e.size, e.is_dir());
        if (e.is_dir()) return tw.add_folder(e.name, seconds_of(e.modified));
        if (!opened) {
            auto fd = walk::open_input_file(e);
            if (!fd) return error::fail(std::move(fd.error()));
            opened = std::move(*fd);
        }
        io::FdReader file(opened.get());
        control::ControlledReader controlled(control, file);
        control::ExactReader exact(e.size, controlled);
        return tw.add_file(e.name, e.size, seconds_of(e.modified), exact);
    });
    if (!walked) return walked;
    if (auto r = tw.finish(); !r) return r;
    if (auto r = writer.seal(true); !r) return r;
    if (auto r = out.flush(); !r) return error::fail(Error::from(std::move(r.error())));
    return {};
}

}  // namespace detail

Result<void> pack_paths(std::span<const std::string> inputs, io::Writer& out, const Passphrase& passphrase,
                        const Orx1Settings& settings, Control& control) {
    if (auto c = control.check(); !c) return c;
    Salt salt{};
    NoncePrefix prefix{};
    if (auto r = passphrase::fill_random(salt); !r) return r;
    if (auto r = passphrase::fill_random(prefix); !r) return r;
    // The inputs are counted while the keys are derived: the count only reads the file
    // system and the derivation only computes, and the count's result is used once the
    // header is written, so errors come in the same order as one after the other.
    std::atomic<bool> stop{false};
    std::optional<Result<control::Totals>> totals;
    parallel::Tasks tasks;
    const std::uint64_t counting = tasks.submit([&] { totals = walk::count(inputs, &stop); });
    auto writer = begin_write(out, passphrase, settings, salt, prefix, control);
    if (!writer) {
        stop.store(true, std::memory_order_relaxed);
        return error::fail(std::move(writer.error()));
    }
    tasks.wait(counting);
    return detail::pack_counted(inputs, std::move(*totals), *writer, out, control);
}

Result<std::uint64_t> unpack(io::Reader& archive, std::string_view destination, const Passphrase& passphrase,
                             Control& control) {
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    auto staged = staging::Staged::dir(destination);
    if (!staged) return error::fail(std::move(staged.error()));
    auto reader = begin_read(archive, passphrase, control);
    if (!reader) return error::fail(std::move(reader.error()));
    control.announce_plan(control::Totals{});
    std::uint64_t total = 0;
    {
        tar::Reader tr(*reader);
        auto n = unpack_entries(tr, staged->path(), control);
        if (!n) return error::fail(std::move(n.error()));
        total = *n;
    }
    // Everything after the tar end, up to the final chunk, is authenticated before anything
    // is moved into place.
    if (auto r = std::move(*reader).finish(); !r) return error::fail(std::move(r.error()));
    if (auto r = std::move(*staged).commit(); !r) return error::fail(std::move(r.error()));
    return total;
}

}  // namespace orx_archive_crypto::orx1
