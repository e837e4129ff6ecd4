// Unpacking a whole ZIP archive into a staging folder: every entry is judged (refusal
// and name rule) before anything is created, then each is extracted; the staging
// folder becomes the destination only when all of them succeeded.
#include <deque>
#include <limits>
#include <memory>

#include "orx_archive_crypto/parallel.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx_archive_crypto::zip::read {

namespace {

// Derives the keys of the AES entries coming up on the worker threads while the
// archive's thread extracts the one before: with many small entries the key derivation
// is most of the work. Each entry's authentication code is still checked over its whole
// data by `extract`, before any of its plaintext is written.
class KeysAhead {
public:
    // `threads`: the operation's, taken once.
    KeysAhead(const ZipArchive& archive, io::ConstBytes passphrase, const control::Control& control,
              std::size_t threads)
        : archive_(archive), passphrase_(passphrase), control_(control), depth_(threads > 1 ? 4 * threads : 0),
          tasks_(threads) {}
    ~KeysAhead() { tasks_.stop(); }

    // The prepared cipher of entry `index`, if one was made; keeps the next ones coming.
    std::optional<ZipArchive::Prepared> take(std::size_t index) {
        const auto& entries = archive_.entries();
        while (queue_.size() < depth_ && next_ < entries.size()) {
            const std::size_t i = next_++;
            if (entries[i].is_dir || entries[i].encryption.kind != EntryEncryption::Kind::Aes) continue;
            auto job = std::make_unique<Job>();
            job->index = i;
            Job* p = job.get();
            queue_.push_back(std::move(job));
            p->ticket = tasks_.submit([this, p] {
                if (!tasks_.stopping() && !control_.cancelled()) p->prepared = archive_.prepare(p->index, passphrase_);
            });
        }
        while (!queue_.empty() && queue_.front()->index <= index) {
            std::unique_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            tasks_.wait(job->ticket);
            if (job->index == index) return std::move(job->prepared);
        }
        return std::nullopt;
    }

private:
    struct Job {
        std::size_t index = 0;
        std::uint64_t ticket = 0;
        std::optional<ZipArchive::Prepared> prepared;
    };

    const ZipArchive& archive_;
    io::ConstBytes passphrase_;
    const control::Control& control_;
    std::size_t depth_;  // 0: every entry derives its own keys
    std::size_t next_ = 0;
    std::deque<std::unique_ptr<Job>> queue_;
    parallel::Tasks tasks_;  // last: released first, waiting for every job above
};

}  // namespace

Result<std::uint64_t> unpack(std::unique_ptr<Source> source, const staging::Destination& destination,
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
    auto maker = staging::EntryMaker::open(*staged);
    if (!maker) return error::fail(std::move(maker.error()));

    std::uint64_t total = 0;
    KeysAhead ahead(archive, passphrase.bytes(), control, parallel::threads());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        control.announce_entry(i, e.name, e.uncompressed_size, e.is_dir);
        if (e.is_dir) {
            if (auto r = maker->create_folder(paths[i]); !r) return error::fail(std::move(r.error()));
            continue;
        }
        auto file = maker->create_file(paths[i]);
        if (!file) return error::fail(std::move(file.error()));
        io::FdSink out(file->get());
        auto n = archive.extract(i, out, passphrase, control, ahead.take(i));
        if (!n) return error::fail(std::move(n.error()));
        total += *n;
        if (e.modified) staging::set_modified(file->get(), e.modified->time_since_epoch().count());
        if (auto c = file->close(); !c) return error::fail(Error::from(std::move(c.error())));
    }
    if (auto c = std::move(*staged).commit(); !c) return error::fail(std::move(c.error()));
    return total;
}

}  // namespace orx_archive_crypto::zip::read
