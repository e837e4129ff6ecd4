#include "archive/protect.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>  // renameat
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "archive/fs_ops.hpp"
#include "archive/names.hpp"
#include "orx_archive_crypto/orx1.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/zip/write.hpp"

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;
namespace path = orx_archive_crypto::path;
using orx::IoError;

namespace {

constexpr std::size_t kWriteBuffer = 65536;

// What the system writes; the ORX1 module's defaults are exactly these.
constexpr orx::orx1::Orx1Settings kOrx1Settings{65536, 3, 4, 1048576};

std::optional<std::string> canonical(const std::string& p) {
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    if (!r) return std::nullopt;
    return std::string(r.get());
}

// Where an open folder really is: asked of the descriptor itself, so that a folder
// swapped for a link after it was opened cannot pass the containment check.
std::optional<std::string> real_path_of(int dir_fd, const std::string& fallback) {
    std::string link = "/proc/self/fd/" + decimal_text(dir_fd);
    std::string buf(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n > 0 && static_cast<std::size_t>(n) < buf.size() && buf[0] == '/') return buf.substr(0, static_cast<std::size_t>(n));
    return canonical(fallback);
}

// The path under which the archive open as `archive`, just moved to `placed` in the folder
// open at `dir`, is found: `placed` while it names that archive, else the folder's own path
// now with the archive's name (the folder was reached through a link that now leads
// elsewhere, or it was moved).
std::filesystem::path where_it_is(const std::filesystem::path& placed, int dir, int archive) {
    if (fsops::names(placed.native(), archive)) return placed;
    auto folder = fsops::path_of(dir);
    auto name = path::file_name(placed.native());
    if (!folder || !name) return placed;
    return path::join(*folder, *name);
}

// The characters of UTF-8 text: each lead byte starts one.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            out.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return out;
}

// The longest name the folder open at `dir_fd` takes, in bytes.
std::size_t longest_name_in(int dir_fd) {
    const long limit = ::fpathconf(dir_fd, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The hidden temporary file beside the output; closed and deleted when released unless
// it was moved into place.
class TempFile {
public:
    explicit TempFile(int dir_fd) : dir_fd_(dir_fd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.reset();
        if (!name_.empty()) (void)::unlinkat(dir_fd_, name_.c_str(), 0);
    }

    // Named ".{output name}.{6 random letters and digits}.partial": found beside the archive
    // it becomes, and as long as it only where that fits. An archive name of the longest
    // length the folder takes leaves no room for the rest, so the name part is cut (between
    // characters) to what fits.
    Outcome<void> create(std::string_view output_name) {
        constexpr std::size_t kAround = 16;  // ".", ".", six characters, ".partial"
        const std::size_t room = std::max(longest_name_in(dir_fd_), kAround) - kAround;
        const std::string whole = orx::error::lossy_utf8(output_name);
        std::string shown;
        for (std::string_view c : characters(whole)) {
            if (shown.size() + c.size() > room) break;
            shown += c;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto tag = fsops::random_tag();
            if (!tag) return fail(Failure::from(tag.error()));
            std::string name = "." + shown + "." + *tag + ".partial";
            int fd = ::openat(dir_fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                fd_.reset(fd);
                name_ = std::move(name);
                // Exactly owner read and write, whatever the file-creation mask took away.
                if (::fchmod(fd, 0600) != 0) return fail(Failure::from(IoError::last_os_error()));
                return {};
            }
            if (errno != EEXIST) return fail(Failure::from(IoError::last_os_error()));
        }
        return fail(Failure::from(IoError::from_errno(EEXIST)));
    }

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    // Moved into place: nothing to delete any more.
    void placed() { name_.clear(); }

private:
    int dir_fd_;
    orx::io::UniqueFd fd_;
    std::string name_;
};

// What happens when the output name is taken: refused (before anything is written, and
// again at the move), replaced once the archive is complete, or left alone for the first
// free name for `wanted` in the same folder.
enum class Taken : std::uint8_t { Refuse, Replace, NextFree };

struct Placement {
    Taken taken = Taken::Refuse;
    std::filesystem::path wanted;
    std::function<bool(const std::filesystem::path&)> also_taken;
};

void notify_move(const std::filesystem::path& target) {
    if (test_seam::before_archive_move) test_seam::before_archive_move(target);
}

Outcome<Protected> write_archive(const std::vector<std::filesystem::path>& inputs,
                                 const std::filesystem::path& output_path, const orx::Passphrase& passphrase, bool zip,
                                 const Placement& placement, orx::Control& control) {
    const bool force = placement.taken == Taken::Replace;
    const std::string& output = output_path.native();
    if (inputs.empty()) return fail(FailureKind::Other, "Choose at least one file or folder to encrypt.");
    for (const auto& input : inputs) {
        if (auto r = usable_path(input.native()); !r) return fail(std::move(r.error()));
    }
    if (auto r = usable_path(output); !r) return fail(std::move(r.error()));
    // Each input examined may wait on a slow disk or a network share, and there may be
    // thousands of them: a cancel is looked at before each, as the walks do.
    auto cancelled = [&] { return fail(Failure::from(orx::Error::cancelled())); };
    struct stat st {};
    for (const auto& input : inputs) {
        if (control.cancelled()) return cancelled();
        if (::lstat(std::string(path::strip_trailing(input.native())).c_str(), &st) != 0)
            return fail(does_not_exist(input.native()));
    }
    auto is_folder = [&] {
        return fail(FailureKind::Other, display_path(output) + " is a folder. Name the archive file instead.");
    };
    // A folder that cannot be used: missing, or a file (or a link to one) where it or a
    // folder above it should be, named as the path spells it.
    auto no_folder = [](const std::string& folder) {
        if (auto file = fsops::first_non_folder(folder)) return fail(not_a_folder(*file));
        return fail(FailureKind::Other, "The folder " + display_path(folder) + " does not exist.");
    };
    if (const std::string_view stripped = path::strip_trailing(output); stripped.size() != output.size()) {
        // "out/" or "out/." names a folder, never the file to write.
        if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return is_folder();
        if (fsops::first_non_folder(output) == stripped) return fail(not_a_folder(output));
        return no_folder(output);
    }
    // A name the desktop program chose may be taken by now; the move below finds the next.
    if (placement.taken != Taken::NextFree && ::lstat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return is_folder();
        if (!force) return fail(already_exists(output));
    }

    std::string folder = path::folder_of(output);
    if (!canonical(folder)) return no_folder(folder);
    // One descriptor for the folder from here on: the temporary file, the move and the
    // final sync all happen in the folder that was checked. Only write and search
    // permission are needed in it, so a drop box (0733, 0300) that may not be listed is
    // opened as a path; only its final sync is then left out.
    orx::io::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EACCES) dir.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == ENOTDIR) return no_folder(folder);
    if (!dir) return fail(Failure::from(IoError::last_os_error()));
    auto real_folder = real_path_of(dir.get(), folder);
    if (!real_folder) return no_folder(folder);

    for (const auto& input : inputs) {
        if (control.cancelled()) return cancelled();
        auto real = canonical(input.native());
        if (!real) return fail(does_not_exist(input.native()));
        if (::stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && path::is_within(*real_folder, *real))
            return fail(FailureKind::Other,
                        "The archive cannot be saved inside a folder it encrypts. Choose another place.");
    }
    auto name = path::file_name(output);
    if (!name) return fail(FailureKind::Other, "Name the archive file.");
    std::string final_name(*name);

    TempFile temp(dir.get());
    if (auto r = temp.create(final_name); !r) return fail(std::move(r.error()));

    std::vector<std::string> walk_inputs;
    for (const auto& input : inputs) walk_inputs.push_back(input.native());
    orx::io::FdWriter writer(temp.fd(), kWriteBuffer);
    orx::Result<void> written = zip ? orx::zip::pack_paths(walk_inputs, writer, passphrase, control)
                                    : orx::orx1::pack_paths(walk_inputs, writer, passphrase, kOrx1Settings, control);
    if (!written) return fail(Failure::from(written.error()));
    if (auto r = writer.flush(); !r) return fail(Failure::from(r.error()));
    if (::fsync(temp.fd()) != 0) return fail(Failure::from(IoError::last_os_error()));
    if (::fstat(temp.fd(), &st) != 0) return fail(Failure::from(IoError::last_os_error()));
    auto size = static_cast<std::uint64_t>(st.st_size);

    std::filesystem::path placed = output_path;
    notify_move(placed);
    if (force) {
        if (::renameat(dir.get(), temp.name().c_str(), dir.get(), final_name.c_str()) != 0)
            return fail(Failure::from(IoError::last_os_error()));
    } else if (auto moved = fsops::move_no_replace(dir.get(), temp.name(), dir.get(), final_name); !moved) {
        if (!fsops::is_exists(moved.error())) return fail(Failure::from(moved.error()));
        if (placement.taken != Taken::NextFree) return fail(already_exists(output));
        // Another program took the name while this archive was written (it cannot know the
        // names this one holds): the next free one, and still nothing replaced.
        auto next = move_to_free_name(dir.get(), temp.name(), dir.get(),
                                      output_path.parent_path() / placement.wanted.filename(), placement.also_taken,
                                      [](const std::filesystem::path& p) -> std::optional<Failure> {
                                          notify_move(p);
                                          return std::nullopt;
                                      });
        if (!next) return fail(std::move(next.error()));
        placed = std::move(*next);
    }
    temp.placed();
    // The new name survives a crash only once the folder itself is on disk; the archive is
    // already complete and in place, so a failure here changes nothing for the caller.
    (void)::fsync(dir.get());
    return Protected{where_it_is(placed, dir.get(), temp.fd()), size};
}

}  // namespace

Outcome<Protected> protect(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
                           const orx::Passphrase& passphrase, bool zip, bool force, orx::Control& control) {
    return write_archive(inputs, output, passphrase, zip, {force ? Taken::Replace : Taken::Refuse, {}, {}}, control);
}

Outcome<Protected> protect_to_free_name(const std::vector<std::filesystem::path>& inputs,
                                       const std::filesystem::path& output, const std::filesystem::path& wanted,
                                       const orx::Passphrase& passphrase, bool zip, orx::Control& control,
                                       const std::function<bool(const std::filesystem::path&)>& also_taken) {
    return write_archive(inputs, output, passphrase, zip, {Taken::NextFree, wanted, also_taken}, control);
}

std::string_view format_name(Format format) { return format == Format::Compatible ? "compatible" : "default"; }

std::expected<Format, std::string> format_from_json(const nlohmann::ordered_json& value) {
    auto by_name = [](const std::string& name) -> std::expected<Format, std::string> {
        if (name == "default") return Format::Default;
        if (name == "compatible") return Format::Compatible;
        return std::unexpected("unknown variant `" + orx_archive_crypto::error::lossy_utf8(name) +
                               "`, expected `default` or `compatible`");
    };
    if (value.is_string()) return by_name(value.get<std::string>());
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return by_name(value.begin().key());
    return std::unexpected(std::string("invalid type: ") + value.type_name() +
                           ", expected the format \"default\" or \"compatible\"");
}

std::optional<std::string> passphrase_problem(std::string_view passphrase, bool zip) {
    std::vector<std::string_view> chars = characters(passphrase);
    std::size_t minimum = zip ? 20 : 12;
    if (chars.size() < minimum) {
        std::string s = "Use at least " + decimal_text(minimum) + " characters.";
        if (zip) s += " A .zip leaves a short passphrase much easier to guess.";
        return s;
    }
    if (std::set<std::string_view>(chars.begin(), chars.end()).size() < 6) return "Use at least 6 different characters.";
    return std::nullopt;
}

}  // namespace brevane_lib::archive
