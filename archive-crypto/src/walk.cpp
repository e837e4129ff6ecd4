#include "orx_archive_crypto/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "orx_archive_crypto/path.hpp"

namespace orx_archive_crypto::walk {

namespace {

constexpr const char* kUnsafeName = "an entry name is unsafe to write to disk";

// UTF-8 encodings of the Unicode White_Space characters a stem may end in.
constexpr std::string_view kWhiteSpace[] = {
    "\x09", "\x0a", "\x0b", "\x0c", "\x0d", "\x20", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80",
    "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
    "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
};

std::string_view trim_trailing_white_space(std::string_view s) {
    for (;;) {
        bool trimmed = false;
        for (std::string_view w : kWhiteSpace) {
            if (s.ends_with(w)) {
                s.remove_suffix(w.size());
                trimmed = true;
                break;
            }
        }
        if (!trimmed) return s;
    }
}

// Names that some systems reserve for devices, whatever follows the first ".".
bool is_device_name(std::string_view part) {
    std::string_view stem = part.substr(0, part.find('.'));
    stem = trim_trailing_white_space(stem);
    std::string upper(stem);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

std::optional<std::chrono::system_clock::time_point> mtime_of(const struct stat& st) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                          nanoseconds(st.st_mtim.tv_nsec)));
}

// The folders on the way down to where the walk is, nearest last, stay open up to this
// many; one closed on the way down is opened again through ".." when the walk climbs
// back to it. Few trees are deeper, and the descriptors a walk holds stay far below any
// limit on open files.
constexpr std::size_t kHeldLevels = 4;

// A folder between the input and where the walk is.
struct Level {
    std::string name;  // its entry name, without the "/"
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const io::UniqueFd> fd;  // none: closed (or, lenient, lost)
    std::size_t child_at = 0;  // where its children's names start in their paths
    bool lost = false;         // lenient: it could not be opened again; what is in it is skipped
};

struct Pending {
    std::string path;
    std::string name;
    std::size_t leaf_at = 0;  // where its last component starts in `path` (0: an input)
    std::size_t depth = 0;    // folders above it; its own is `levels[depth - 1]`
};

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int fd_of(const std::shared_ptr<const io::UniqueFd>& base) { return base ? base->get() : AT_FDCWD; }

Error replaced_error(const std::string& name) {
    return Error::invalid_input(name + " was replaced while it was being archived");
}

static_assert(kLongestName == 4095, "the walk's refusal names the limit");

void step(const std::string& path, bool listing) {
#ifdef BREVANE_TEST_HOOKS
    if (test_seam::walk_step) test_seam::walk_step(path, listing);
#else
    (void)path;
    (void)listing;
#endif
}

// The flags that end a walk with `Cancelled`: the caller's cancel flag, and the flag of
// the work a count runs beside. Either may be absent.
struct Stops {
    const std::atomic<bool>* cancel = nullptr;
    const std::atomic<bool>* stop = nullptr;

    bool set() const {
        return (cancel != nullptr && cancel->load(std::memory_order_relaxed)) ||
               (stop != nullptr && stop->load(std::memory_order_relaxed));
    }
};

// One traversal for both policies. Strict: every problem is returned. Lenient: problems
// skip what caused them, and `visit` never fails. Either ends with `Cancelled` once one of
// `stops` is set.
template <bool Strict>
Result<void> traverse(std::span<const std::string> inputs, const Visitor& visit, Stops stops,
                      const MakeRoom* make_room = nullptr) {
    // An open that found no descriptor left, once more after the work queued ahead let its go.
    auto open_with_room = [&](auto open) {
        io::UniqueFd fd(open());
        if (!fd && (errno == EMFILE || errno == ENFILE) && make_room != nullptr && *make_room) {
            (*make_room)();
            fd.reset(open());
        }
        return fd;
    };
    std::set<std::string> top;
    std::vector<Pending> stack;
    std::vector<Pending> children;
    std::vector<Level> levels;
    std::size_t lowest_held = 0;  // the open levels are levels[lowest_held ..]

    // Back up to `depth` levels. A folder closed on the way down is opened again through
    // ".." of the one below it, which must lead to the very folder that was listed.
    auto climb = [&](std::size_t depth) -> Result<void> {
        while (levels.size() > depth) {
            Level gone = std::move(levels.back());
            levels.pop_back();
            if (levels.empty()) break;
            Level& up = levels.back();
            if (up.fd || up.lost) continue;
            lowest_held = levels.size() - 1;
            struct stat st {};
            io::UniqueFd fd;
            if (gone.fd)
                fd = open_with_room([&] { return ::openat(gone.fd->get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC); });
            const bool same = fd && ::fstat(fd.get(), &st) == 0 && st.st_dev == up.device && st.st_ino == up.inode;
            if (!same) {
                if constexpr (Strict) {
                    if (fd || !gone.fd) return error::fail(replaced_error(gone.name));
                    return error::fail(Error::from(IoError::last_os_error()));
                }
                up.lost = true;
                continue;
            }
            up.fd = std::make_shared<const io::UniqueFd>(std::move(fd));
        }
        return {};
    };

    for (const std::string& input : inputs) {
        if (path::has_nul(input)) {
            if constexpr (Strict) return error::fail(Error::from(io::nul_in_path()));
            continue;
        }
        std::string name;
        if constexpr (Strict) {
            auto n = utf8_name(input);
            if (!n) return error::fail(std::move(n.error()));
            if (!top.insert(*n).second) return error::fail(Error::invalid_input("two inputs are both named " + *n));
            name = std::move(*n);
        } else {
            name = error::lossy_utf8(path::file_name(input).value_or(std::string_view{}));
        }
        levels.clear();
        lowest_held = 0;
        stack.push_back({std::string(path::strip_trailing(input)), std::move(name), 0, 0});
        while (!stack.empty()) {
            // Before each entry is measured: a folder listed on a slow disk or a network share
            // may take long, and a tree holds many.
            if (stops.set()) return error::fail(Error::cancelled());
            Pending cur = std::move(stack.back());
            stack.pop_back();
            if (auto r = climb(cur.depth); !r) return r;
            // Each entry is measured, and a folder opened, in the folder it is in, by its
            // own name: no path through other folders is resolved again.
            const int dir = cur.depth == 0 ? AT_FDCWD : fd_of(levels.back().fd);
            if (cur.depth != 0 && levels.back().lost) continue;
            const char* leaf = cur.path.c_str() + cur.leaf_at;
            struct stat st {};
            step(cur.path, false);
            if (::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if constexpr (Strict) return error::fail(Error::from(IoError::last_os_error()));
                continue;
            }
            Entry e;
            e.modified = mtime_of(st);
            e.device = static_cast<std::uint64_t>(st.st_dev);
            e.inode = static_cast<std::uint64_t>(st.st_ino);
            if (cur.depth != 0) {
                // Read later from the highest folder held, which entries of many folders share.
                e.base = levels[lowest_held].fd;
                e.base_at = levels[lowest_held].child_at;
            }
            if (S_ISREG(st.st_mode)) {
                e.kind = EntryKind::File;
                e.name = std::move(cur.name);
                e.path = std::move(cur.path);
                e.size = static_cast<std::uint64_t>(st.st_size);
                if (auto r = visit(e); !r) return r;
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                if constexpr (Strict)
                    return error::fail(Error::unsupported(cur.name + " is a symbolic link, which is not archived"));
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                if constexpr (Strict)
                    return error::fail(Error::unsupported(cur.name + " is not a regular file or folder"));
                continue;
            }
            e.kind = EntryKind::Folder;
            e.name = cur.name + "/";
            e.path = cur.path;
            if (auto r = visit(e); !r) return r;

            // Never through a link: a link put here since the metadata was read is "not a
            // directory" to this open, and another folder is not the one measured.
            io::UniqueFd folder = open_with_room([&] { return ::openat(dir, leaf, kListFlags); });
            struct stat own {};
            if (!folder || ::fstat(folder.get(), &own) != 0 || own.st_dev != st.st_dev || own.st_ino != st.st_ino) {
                if constexpr (Strict) {
                    if (folder || errno == ENOTDIR || errno == ELOOP) return error::fail(replaced_error(cur.name));
                    return error::fail(Error::from(IoError::last_os_error()));
                }
                continue;
            }
            // Again right before the listing: the visit of the folder itself may have taken a while.
            if (stops.set()) return error::fail(Error::cancelled());
            step(cur.path, true);
            auto listing = io::list_names(folder.get());
            if (!listing) {
                if constexpr (Strict) return error::fail(Error::from(std::move(listing.error())));
                continue;
            }
            const std::size_t child_at = path::join(cur.path, "x").size() - 1;
            children.clear();
            for (const std::string& child : *listing) {
                std::string child_path = path::join(cur.path, child);
                std::string child_name;
                if constexpr (Strict) {
                    auto n = utf8_name(child_path);
                    if (!n) return error::fail(std::move(n.error()));
                    child_name = cur.name + "/" + *n;
                    if (child_name.size() > kLongestName)
                        return error::fail(Error::invalid_input(
                            child_name + " is a path of more than 4,095 bytes, which is too long to extract"));
                } else {
                    child_name = cur.name + "/" + error::lossy_utf8(child);
                }
                children.push_back({std::move(child_path), std::move(child_name), child_at, levels.size() + 1});
            }
            levels.push_back({std::move(cur.name), st.st_dev, st.st_ino,
                              std::make_shared<const io::UniqueFd>(std::move(folder)), child_at, false});
            if (levels.size() - lowest_held > kHeldLevels) levels[lowest_held++].fd.reset();
            // Byte order (std::string compares as unsigned bytes); pushed in reverse so that
            // the smallest name is taken next and equal lossy names keep listing order.
            std::stable_sort(children.begin(), children.end(),
                             [](const Pending& a, const Pending& b) { return a.name < b.name; });
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        }
    }
    return {};
}

}  // namespace

Result<void> walk(std::span<const std::string> inputs, const Visitor& visit, const MakeRoom& make_room,
                  const std::atomic<bool>* cancel) {
    return traverse<true>(inputs, visit, {cancel, nullptr}, &make_room);
}

Result<control::Totals> count(std::span<const std::string> inputs, const std::atomic<bool>* cancel,
                              const std::atomic<bool>* stop) {
    std::uint64_t entries = 0, bytes = 0;
    auto r = traverse<true>(
        inputs,
        [&](const Entry& e) -> Result<void> {
            ++entries;
            bytes += e.size;
            return {};
        },
        {cancel, stop});
    if (!r) return error::fail(std::move(r.error()));
    return control::Totals{entries, bytes};
}

Result<void> walk_lenient(std::span<const std::string> inputs, const std::function<void(const Entry&)>& visit,
                          const std::atomic<bool>* cancel) {
    return traverse<false>(
        inputs,
        [&](const Entry& e) -> Result<void> {
            visit(e);
            return {};
        },
        {cancel, nullptr});
}

Result<std::string> utf8_name(std::string_view p) {
    auto name = path::file_name(p);
    if (!name) return error::fail(Error::invalid_input(error::lossy_utf8(p) + " has no file name"));
    if (!error::is_utf8(*name)) return error::fail(Error::invalid_input(error::lossy_utf8(p) + " is not a UTF-8 name"));
    if (!safe_relative_path(*name))
        return error::fail(Error::invalid_input(std::string(*name) + " cannot be stored safely"));
    return std::string(*name);
}

Result<std::string> safe_relative_path(std::string_view name) {
    auto refuse = [] { return error::fail(Error::damaged(kUnsafeName)); };
    if (name.ends_with('/')) name.remove_suffix(1);
    if (name.empty() || name.front() == '/') return refuse();
    if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return refuse();
    std::size_t i = 0;
    for (;;) {
        std::size_t j = name.find('/', i);
        std::string_view part = name.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (part.empty() || part == "." || part == ".." || is_device_name(part)) return refuse();
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return std::string(name);
}

bool HeldBases::full(const Entry& e) const {
    if (!e.base || counts_.size() < kMost) return false;
    return std::none_of(counts_.begin(), counts_.end(), [&](const auto& c) { return c.first == e.base.get(); });
}

void HeldBases::add(const Entry& e) {
    if (!e.base) return;
    for (auto& c : counts_)
        if (c.first == e.base.get()) {
            ++c.second;
            return;
        }
    counts_.emplace_back(e.base.get(), 1);
}

void HeldBases::remove(const Entry& e) {
    if (!e.base) return;
    for (auto it = counts_.begin(); it != counts_.end(); ++it)
        if (it->first == e.base.get()) {
            if (--it->second == 0) counts_.erase(it);
            return;
        }
}

Result<io::UniqueFd> open_input_file(const Entry& entry) {
    auto replaced = [&] {
        return error::fail(Error::invalid_input(entry.name + " was replaced while it was being archived"));
    };
    if (path::has_nul(entry.path)) return error::fail(Error::from(io::nul_in_path()));
    // A file swapped for a FIFO must not block the open.
    struct stat st {};
    const std::size_t at = std::min(entry.base_at, entry.path.size());
    auto fd = entry.base ? io::open_regular_file_beneath(entry.base->get(), entry.path.c_str() + at, &st)
                         : io::open_regular_file_at(AT_FDCWD, entry.path.c_str(), true, &st);
    if (!fd) {
        if (fd.error().not_regular) return replaced();
        return error::fail(Error::from(std::move(fd.error().error)));
    }
    if (static_cast<std::uint64_t>(st.st_dev) != entry.device || static_cast<std::uint64_t>(st.st_ino) != entry.inode)
        return replaced();
    return std::move(*fd);
}

}  // namespace orx_archive_crypto::walk
