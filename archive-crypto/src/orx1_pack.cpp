#include "orx_archive_crypto/orx1_pack.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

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

// A few groups of small files, each filled on the archive's thread and then handed to one
// job on the pool's workers; jobs are waited for oldest first. `Group` holds `data` (a
// buffer of `kGroupBytes`, made on first use and wiped when released) and `clear()`.
template <class Group>
class GroupRing {
public:
    static constexpr std::size_t kGroupBytes = 512 * 1024;

    // `threads`: the operation's, taken once. With one, no group is used.
    explicit GroupRing(std::size_t threads) : tasks_(threads) {
        groups_.resize(tasks_.inline_only() ? 0 : std::min<std::size_t>(2 * threads, kMaxGroups));
        tickets_.resize(groups_.size());
        for (std::size_t i = groups_.size(); i-- > 0;) free_.push_back(i);
    }
    ~GroupRing() { tasks_.stop(); }

    bool enabled() const { return !groups_.empty(); }
    bool stopping() const { return tasks_.stopping(); }
    bool any_submitted() const { return !queue_.empty(); }
    // The group being filled, if any.
    Group* filling() { return current_ ? &groups_[*current_] : nullptr; }

    // The group being filled, or else a free one, cleared; when every group is out,
    // `finish_oldest` is called first to bring the oldest back.
    template <class Finish>
    Result<Group*> fill(Finish&& finish_oldest) {
        if (!current_) {
            if (free_.empty())
                if (auto r = finish_oldest(); !r) return error::fail(std::move(r.error()));
            current_ = free_.back();
            free_.pop_back();
            Group& g = groups_[*current_];
            if (g.data.size() == 0) g.data = io::SecureBuffer(kGroupBytes);
            g.clear();
        }
        return &groups_[*current_];
    }

    // Hands the group being filled to a worker, which runs `job(group)`.
    template <class Job>
    void submit(Job job) {
        const std::size_t i = *current_;
        current_.reset();
        queue_.push_back(i);
        tickets_[i] = tasks_.submit([&g = groups_[i], job] { job(g); });
    }

    // Until no job runs: whatever they held is released.
    void settle() { tasks_.settle(); }

    // Waits for the oldest job; its group is free again once the caller is done with it.
    Group& wait_oldest() {
        const std::size_t i = queue_.front();
        queue_.pop_front();
        tasks_.wait(tickets_[i]);
        free_.push_back(i);
        return groups_[i];
    }

private:
    static constexpr std::size_t kMaxGroups = 16;

    std::vector<Group> groups_;
    std::vector<std::uint64_t> tickets_;
    std::vector<std::size_t> free_;
    std::optional<std::size_t> current_;  // the group being filled
    std::deque<std::size_t> queue_;       // groups submitted, oldest first
    parallel::Tasks tasks_;  // last: released first, waiting for every job above
};

// Writes the small files of an extraction on the pool's workers while the archive's
// thread decrypts and reads on: creating files is most of what extracting many small
// files costs, and the system creates files side by side. Files go in groups (one job
// each); the archive's thread makes every folder itself, in archive order, before any
// file in it is written.
//
// The outcome, and the first failure in archive order that is reported, are those of
// writing one file after the other. Two files can only affect each other through a name:
// the same name twice fails with the same error whichever is first; a folder the
// archive's thread makes where a file in progress goes (or a file in progress where one
// of its ancestors goes) is the one case where the order decides, so such a folder first
// waits for every file in progress.
class FilesAhead {
public:
    // `threads`: the operation's, taken once.
    FilesAhead(staging::EntryMaker& maker, Control& control, std::size_t threads)
        : maker_(maker), control_(control), ring_(threads) {}

    bool takes(std::uint64_t size) const { return ring_.enabled() && size <= Ring::kGroupBytes; }

    // The file `relative` of `size` bytes: its folder is made now and its data read now
    // (from `data`, with progress and cancellation on every read); it is written later.
    Result<void> push(io::Reader& data, const std::string& relative, std::uint64_t size,
                      std::optional<std::int64_t> mtime) {
        auto [parent, leaf] = staging::split_relative(relative);
        if (!made_ || parent != made_parent_) {
            if (auto r = before_folder(parent); !r) return r;
            if (auto f = with_room([&] { return maker_.folder(parent); }); !f) return after_drain(std::move(f.error()));
            made_parent_.assign(parent);
            made_ = true;
        }
        if (const Group* g = ring_.filling(); g && (g->used + size > Ring::kGroupBytes || g->items.size() == kGroupFiles))
            submit();
        auto filling = ring_.fill([this] { return finish_oldest(); });
        if (!filling) return error::fail(std::move(filling.error()));
        Group& g = **filling;
        const std::size_t n = static_cast<std::size_t>(size);
        if (auto r = read_exactly(data, g.data.span().subspan(g.used, n)); !r) return after_drain(std::move(r.error()));
        g.items.push_back({relative, g.used, n, mtime});
        g.used += n;
        ++in_progress_[relative];
        return {};
    }

    // Before the archive's thread makes the folder `relative` (and its ancestors).
    Result<void> before_folder(std::string_view relative) {
        if (in_progress_.empty()) return {};
        for (std::size_t end = 0; end != std::string_view::npos && !relative.empty();) {
            end = relative.find('/', end + 1);
            if (in_progress_.contains(std::string(relative.substr(0, end)))) return drain();
        }
        return {};
    }

    // Writes and waits for every file taken. The first failure among them, in archive order.
    Result<void> drain() {
        if (ring_.filling()) submit();
        while (ring_.any_submitted())
            if (auto r = finish_oldest(); !r) return r;
        return {};
    }

    // `e`, unless a file taken before it failed: that failure came first.
    Result<void> after_drain(Error e) {
        if (auto d = drain(); !d) return d;
        return error::fail(std::move(e));
    }

    // `make()` on the archive's thread; when no descriptor was left for it, once more after
    // every file taken was written, when the workers hold none. A failure among those
    // files comes first.
    template <class Make>
    auto with_room(Make make) -> decltype(make()) {
        auto r = make();
        if (r || !io::out_of_descriptors(r.error()) || (!ring_.any_submitted() && !ring_.filling())) return r;
        if (auto d = drain(); !d) return error::fail(std::move(d.error()));
        return make();
    }

private:
    static constexpr std::size_t kGroupFiles = 64;

    struct Item {
        std::string relative;
        std::size_t offset = 0;
        std::size_t size = 0;
        std::optional<std::int64_t> mtime;
    };
    struct Group {
        io::SecureBuffer data;  // the files' plaintext, one after the other: wiped when released
        std::size_t used = 0;
        std::vector<Item> items;
        std::optional<Error> failure;
        std::size_t written = 0;  // items written so far
        bool deferred = false;    // no descriptor was left: the rest is written on the archive's thread
        void clear() {
            used = 0;
            items.clear();
            failure.reset();
            written = 0;
            deferred = false;
        }
    };
    using Ring = GroupRing<Group>;

    Result<void> read_exactly(io::Reader& data, io::Bytes into) {
        if (auto c = control_.check(); !c) return c;
        control::ControlledReader controlled(control_, data);
        auto n = control::read_full(controlled, into);
        if (!n) return error::fail(Error::from(std::move(n.error())));
        return {};  // the entry's data reader fails rather than end early
    }

    void submit() {
        const int root = maker_.root();
        ring_.submit([root](Group& g) { g.failure = write(g, root, false); });
    }

    // On a worker, or (`last_try`) on the archive's thread: touches only the group and the
    // files it names, in their order, from the first not yet written; stops at the first
    // failure. Without `last_try`, running out of descriptors defers the rest of the group;
    // with it, the file is created holding no folder open.
    static std::optional<Error> write(Group& g, int root, bool last_try) {
        io::UniqueFd folder;
        std::string_view folder_name;
        auto defer = [&](const Error& e) {
            g.deferred = !last_try && io::out_of_descriptors(e);
            return g.deferred;
        };
        for (; g.written < g.items.size(); ++g.written) {
            const Item& item = g.items[g.written];
            auto [parent, leaf] = staging::split_relative(item.relative);
            Result<io::UniqueFd> fd = error::fail(Error::cancelled());
            if (!parent.empty() && (!folder || parent != folder_name)) {
                folder.reset();
                auto f = staging::EntryMaker::open_folder(root, std::string(parent));
                if (f) {
                    folder = std::move(*f);
                    folder_name = parent;
                } else {
                    fd = error::fail(std::move(f.error()));
                }
            }
            // The leaf ends `item.relative`, so it is terminated.
            if (parent.empty() || folder)
                fd = staging::EntryMaker::create_in(parent.empty() ? root : folder.get(), leaf.data());
            if (!fd && last_try && !parent.empty() && io::out_of_descriptors(fd.error())) {
                folder.reset();
                fd = staging::EntryMaker::create_below(root, item.relative);
            }
            if (!fd) return defer(fd.error()) ? std::nullopt : std::optional(std::move(fd.error()));
            if (auto w = io::write_all_fd(fd->get(), g.data.span().subspan(item.offset, item.size)); !w)
                return Error::from(std::move(w.error()));
            if (item.mtime) staging::set_modified(fd->get(), *item.mtime);
            if (auto c = fd->close(); !c) return Error::from(std::move(c.error()));
        }
        return std::nullopt;
    }

    Result<void> finish_oldest() {
        Group& g = ring_.wait_oldest();
        if (g.deferred) {
            // Once no worker holds a file open, and this thread none, there is room for the rest.
            ring_.settle();
            maker_.let_go();
            g.failure = write(g, maker_.root(), true);
        }
        for (const Item& item : g.items) {
            auto it = in_progress_.find(item.relative);
            if (--it->second == 0) in_progress_.erase(it);
        }
        if (g.failure) return error::fail(std::move(*g.failure));
        return {};
    }

    staging::EntryMaker& maker_;
    Control& control_;
    bool made_ = false;        // the archive's thread has made `made_parent_`
    std::string made_parent_;
    std::unordered_map<std::string, std::size_t> in_progress_;  // names taken and not yet written
    Ring ring_;  // last: released first, waiting for every job
};

Result<std::uint64_t> unpack_entries(tar::Reader& tr, const staging::Staged& root, Control& control,
                                     std::size_t threads) {
    auto maker = staging::EntryMaker::open(root);
    if (!maker) return error::fail(std::move(maker.error()));
    // One copy buffer for every file: plaintext, wiped when released.
    io::SecureBuffer buffer = control::copy_buffer();
    FilesAhead ahead(*maker, control, threads);
    auto fail = [&](Error e) -> Result<std::uint64_t> {
        auto r = ahead.after_drain(std::move(e));
        return error::fail(std::move(r.error()));
    };
    std::uint64_t total = 0;
    for (std::uint64_t index = 0;; ++index) {
        auto next = tr.next();
        if (!next) return fail(Error::from(std::move(next.error())));
        if (!*next) {
            if (auto d = ahead.drain(); !d) return error::fail(std::move(d.error()));
            return total;
        }
        const tar::Entry& e = **next;
        if (!error::is_utf8(e.name)) return fail(Error::damaged("an entry name is not UTF-8"));
        auto rel = walk::safe_relative_path(e.name);
        if (!rel) return fail(std::move(rel.error()));
        bool is_dir = e.type == '5';
        control.announce_entry(index, e.name, is_dir ? 0 : e.size, is_dir);
        const bool is_file = e.type == '0' || e.type == 0 || e.type == '7';
        if (is_file && ahead.takes(e.size)) {
            if (auto r = ahead.push(tr.data(), *rel, e.size, e.mtime); !r) return error::fail(std::move(r.error()));
            total += e.size;
            continue;
        }
        // A folder waits only for what it could meet; anything else for every file taken.
        if (auto d = is_dir ? ahead.before_folder(*rel) : ahead.drain(); !d) return error::fail(std::move(d.error()));
        if (is_file) {
            auto fd = maker->create_file(*rel);
            if (!fd) return error::fail(std::move(fd.error()));
            io::FdSink sink(fd->get());
            auto n = control::copy(tr.data(), sink, control, buffer.span());
            if (!n) return error::fail(std::move(n.error()));
            total += *n;
            if (e.mtime) staging::set_modified(fd->get(), *e.mtime);
            if (auto c = fd->close(); !c) return error::fail(Error::from(std::move(c.error())));
        } else if (is_dir) {
            if (auto r = ahead.with_room([&] { return maker->create_folder(*rel); }); !r)
                return fail(std::move(r.error()));
        } else {
            return error::fail(Error::unsupported("a tar entry of type " + type_name(e.type) + " is not unpacked"));
        }
    }
}

// Reads the small files of an archive on the pool's workers while the walk goes on and
// the archive's thread writes: opening and reading many small files is most of what
// packing them costs, and the system serves files side by side. Entries go in groups
// (one job each), folders among them, each announced when it is taken (before it is
// read); the archive's thread writes every entry in walk order, so the archive and the
// first failure reported are those of reading one file after the other. A file's
// failure to open or to read, shrinking or growing included, is reported when its turn
// to be written comes.
class ReadAhead {
public:
    // `threads`: the operation's, taken once.
    ReadAhead(tar::Writer& tar, Control& control, std::size_t threads) : tar_(tar), control_(control), ring_(threads) {}

    bool takes(const walk::Entry& e) const { return ring_.enabled() && e.size <= Ring::kGroupBytes; }

    // Takes the entry; may first write the oldest groups to make room.
    Result<void> push(const walk::Entry& e, std::uint64_t index) {
        control_.announce_entry(index, e.name, e.size, e.is_dir());
        if (const Group* g = ring_.filling();
            g && (g->used + e.size > Ring::kGroupBytes || g->items.size() == kGroupEntries))
            submit();
        // The folders the entries ahead keep open are bounded, whatever the tree's shape.
        while (bases_.full(e)) {
            if (ring_.filling()) submit();
            if (auto r = write_oldest(); !r) return r;
        }
        auto filling = ring_.fill([this] { return write_oldest(); });
        if (!filling) return error::fail(std::move(filling.error()));
        Group& g = **filling;
        g.items.push_back({e, g.used, {}, false, false});
        bases_.add(e);
        g.used += static_cast<std::size_t>(e.size);
        return {};
    }

    // Until no worker holds a file open: for the walk, when it found no descriptor left.
    void make_room() { ring_.settle(); }

    // Writes every entry taken, in order. After a failure it does nothing: that failure
    // is the operation's.
    Result<void> drain() {
        if (failed_) return {};
        if (ring_.filling()) submit();
        while (ring_.any_submitted())
            if (auto r = write_oldest(); !r) return r;
        return {};
    }

private:
    static constexpr std::size_t kGroupEntries = 64;

    struct Item {
        walk::Entry entry;
        std::size_t offset = 0;
        std::optional<Error> failure;  // reading it failed, or it was not read (cancelled)
        bool read = false;
        bool deferred = false;  // no descriptor was left for it: read on the archive's thread
    };
    struct Group {
        io::SecureBuffer data;  // the files' contents, one after the other: wiped when released
        std::size_t used = 0;
        std::vector<Item> items;
        void clear() {
            used = 0;
            items.clear();
        }
    };
    using Ring = GroupRing<Group>;

    void submit() {
        ring_.submit([this](Group& g) { read(g); });
    }

    // Reads one file into its place. False when the descriptors ran out and `last_try`
    // is not set: the file is left to be read again.
    static bool read_one(Group& g, Item& item, bool last_try) {
        auto fd = walk::open_input_file(item.entry);
        if (!fd) {
            if (!last_try && io::out_of_descriptors(fd.error())) return false;
            item.failure = std::move(fd.error());
            return true;
        }
        io::FdReader file(fd->get());
        const auto size = static_cast<std::size_t>(item.entry.size);
        if (auto r = control::read_whole(file, g.data.span().subspan(item.offset, size)); !r)
            item.failure = std::move(r.error());
        item.read = true;
        return true;
    }

    // On a worker: touches only the group and the files it names.
    void read(Group& g) {
        for (Item& item : g.items) {
            if (item.entry.is_dir()) continue;
            if (ring_.stopping() || control_.cancelled()) return;
            item.deferred = !read_one(g, item, false);
        }
    }

    Result<void> write_oldest() {
        Group& g = ring_.wait_oldest();
        for (Item& item : g.items) {
            if (auto r = write(g, item); !r) {
                failed_ = true;
                return r;
            }
        }
        // The entries' folders are let go.
        for (const Item& item : g.items) bases_.remove(item.entry);
        g.items.clear();
        return {};
    }

    Result<void> write(Group& g, Item& item) {
        const walk::Entry& e = item.entry;
        if (e.is_dir()) return tar_.add_folder(e.name, seconds_of(e.modified));
        if (auto c = control_.check(); !c) return c;
        if (item.deferred) {
            // Once no worker holds a file open, there is room for this one.
            if (!read_one(g, item, false)) {
                ring_.settle();
                read_one(g, item, true);
            }
        }
        if (item.failure) return error::fail(std::move(*item.failure));
        if (!item.read) return error::fail(Error::cancelled());
        const auto size = static_cast<std::size_t>(e.size);
        if (auto r = tar_.add_file(e.name, seconds_of(e.modified), g.data.span().subspan(item.offset, size)); !r)
            return r;
        return control_.advance(e.size);
    }

    tar::Writer& tar_;
    Control& control_;
    bool failed_ = false;
    walk::HeldBases bases_;  // of the entries taken and not yet written
    Ring ring_;  // last: released first, waiting for every job
};

}  // namespace

namespace detail {

Result<void> pack_into(std::span<const std::string> inputs, Orx1Writer& writer, io::Writer& out, Control& control) {
    const std::size_t threads = parallel::threads();
    return pack_counted(inputs, walk::count(inputs, control.cancel), writer, out, control, threads);
}

Result<void> pack_counted(std::span<const std::string> inputs, Result<control::Totals> totals, Orx1Writer& writer,
                          io::Writer& out, Control& control, std::size_t threads) {
    if (!totals) return error::fail(std::move(totals.error()));
    control.announce_plan(*totals);

    tar::Writer tw(writer);
    std::uint64_t index = 0;
    ReadAhead ahead(tw, control, threads);
    auto walked = walk::walk(inputs, [&](const walk::Entry& e) -> Result<void> {
        if (ahead.takes(e)) return ahead.push(e, index++);
        if (auto r = ahead.drain(); !r) return r;
        control.announce_entry(index++, e.name, e.size, e.is_dir());
        if (e.is_dir()) return tw.add_folder(e.name, seconds_of(e.modified));
        auto fd = walk::open_input_file(e);
        if (!fd) return error::fail(std::move(fd.error()));
        io::FdReader file(fd->get());
        control::ControlledReader controlled(control, file);
        control::ExactReader exact(e.size, controlled);
        return tw.add_file(e.name, e.size, seconds_of(e.modified), exact);
    }, [&] { ahead.make_room(); }, control.cancel);
    // A failure of the walk itself comes after the entries it passed.
    if (auto r = ahead.drain(); !r) return r;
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
    const std::size_t threads = parallel::threads();
    Salt salt{};
    NoncePrefix prefix{};
    if (auto r = passphrase::fill_random(salt); !r) return r;
    if (auto r = passphrase::fill_random(prefix); !r) return r;
    // The inputs are counted while the keys are derived: the count only reads the file
    // system and the derivation only computes, and the count's result is used once the
    // header is written, so errors come in the same order as one after the other.
    std::atomic<bool> stop{false};
    std::optional<Result<control::Totals>> totals;
    parallel::Tasks tasks(threads);
    const std::uint64_t counting = tasks.submit([&] { totals = walk::count(inputs, control.cancel, &stop); });
    auto writer = begin_write(out, passphrase, settings, salt, prefix, control);
    if (!writer) {
        stop.store(true, std::memory_order_relaxed);
        return error::fail(std::move(writer.error()));
    }
    tasks.wait(counting);
    return detail::pack_counted(inputs, std::move(*totals), *writer, out, control, threads);
}

Result<std::uint64_t> unpack(io::Reader& archive, const staging::Destination& destination, const Passphrase& passphrase,
                             Control& control) {
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    const std::size_t threads = parallel::threads();
    auto staged = staging::Staged::dir(destination);
    if (!staged) return error::fail(std::move(staged.error()));
    auto reader = begin_read(archive, passphrase, control);
    if (!reader) return error::fail(std::move(reader.error()));
    control.announce_plan(control::Totals{});
    std::uint64_t total = 0;
    {
        tar::Reader tr(*reader);
        auto n = unpack_entries(tr, *staged, control, threads);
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
