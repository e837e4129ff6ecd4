// Unpacking a whole ZIP archive into a staging folder: every entry is judged (refusal
// and name rule) before anything is created, then each is extracted; the staging
// folder becomes the destination only when all of them succeeded.
#include <limits>

#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx_archive_crypto::zip::read {

namespace {


}  // namespace

Result<std::uint64_t> unpack(std::unique_ptr<Source> source, std::string_view destination,
                             const passphrase::Passphrase& passphrase, control::Control& control) {
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    auto opened = ZipArchive::open(std::move(source));
    if (!opened) return error::fail(std::move(opened.error()));
    ZipArchive& archive = *opened;
    const auto& entries = archive.entries();

    // Judge every entry before anything is created.
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    std::uint64_t bytes = 0;
    for (const ZipEntry& e : entries) {
        if (auto r = archive.refusal(e)) return error::fail(std::move(*r));
        auto rel = walk::safe_relative_path(e.name);
        if (!rel) return error::fail(std::move(rel.error()));
        paths.push_back(std::move(*rel));
        bytes = e.uncompressed_size > std::numeric_limits<std::uint64_t>::max() - bytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : bytes + e.uncompressed_size;
    }
    control.announce_plan(control::Totals{entries.size(), bytes});

    auto staged = staging::Staged::dir(destination);
    if (!staged) return error::fail(std::move(staged.error()));
    const std::string& root = staged->path();

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        control.announce_entry(i, e.name, e.uncompressed_size, e.is_dir);
        if (e.is_dir) {
            if (auto r = staging::create_entry_folder(root, paths[i]); !r) return error::fail(std::move(r.error()));
            continue;
        }
        auto file = staging::create_entry_file(root, paths[i]);
        if (!file) return error::fail(std::move(file.error()));
        io::FdSink out(file->get());
        auto n = archive.extract(i, out, passphrase, control);
        if (!n) return error::fail(std::move(n.error()));
        total += *n;
        if (e.modified) staging::set_modified(file->get(), e.modified->time_since_epoch().count());
        if (auto c = file->close(); !c) return error::fail(Error::from(std::move(c.error())));
    }
    if (auto c = std::move(*staged).commit(); !c) return error::fail(std::move(c.error()));
    return total;
}

}  // namespace orx_archive_crypto::zip::read
