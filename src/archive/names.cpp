/*
 * Finds free names and builds default archive names and the size text users read. unused_path
 * probes beside a path for "stem (n).ext" with lstat. move_to_free_name pairs that search with
 * fsops::move_no_replace, so a name taken after it was chosen only sends the move on to the next
 * one. default_archive_path derives a name from the inputs, and size_text formats byte counts.
 */
#include "archive/names.hpp"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "archive/fs_ops.hpp"
#include "orx_archive_crypto/path.hpp"

namespace brevane_lib::archive {

namespace paths = orx_archive_crypto::path;

namespace {

// lstat, so a link counts by itself and is not followed.
bool something_at(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::optional<std::string> canonical(const std::string& p) {
    // realpath allocates its result with malloc, so it is released with free.
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    if (!r) return std::nullopt;
    return std::string(r.get());
}

}  // namespace

std::filesystem::path unused_path(const std::filesystem::path& path) {
    return unused_path(path, [](const std::filesystem::path&) { return false; });
}

std::filesystem::path unused_path(const std::filesystem::path& path,
                                  const std::function<bool(const std::filesystem::path&)>& also_taken) {
    const std::string& p = path.native();
    // Nothing can be at a path with a NUL byte; whoever is given it refuses it.
    if (paths::has_nul(p) || (!something_at(p) && !also_taken(path))) return path;
    auto name = paths::file_name(p);
    paths::StemExt parts = paths::split_name(name.value_or(std::string_view()));
    std::string stem = display_path(parts.stem);
    std::string ext = parts.ext ? "." + display_path(*parts.ext) : "";
    // Without a file name in p, the numbered names are made inside p itself, with an empty stem.
    std::string dir = name ? paths::parent(p).value_or("") : p;
    // For example, a taken "/tmp/report.pdf" gives "/tmp/report (2).pdf", then "(3)" and so on;
    // the loop ends only on a name that is both free and not also_taken.
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = paths::join(dir, stem + " (" + decimal_text(n) + ")" + ext);
        if (!something_at(candidate) && !also_taken(candidate)) return candidate;
    }
}

Outcome<std::filesystem::path> move_to_free_name(int from_dir, const std::string& from, int to_dir,
                                                 const std::filesystem::path& wanted,
                                                 const std::function<bool(const std::filesystem::path&)>& also_taken,
                                                 const std::function<std::optional<Failure>(const std::filesystem::path&)>& before_move) {
    // Wraps also_taken so that an empty std::function counts no name as taken.
    auto taken = [&](const std::filesystem::path& p) { return also_taken && also_taken(p); };
    std::filesystem::path target;
    // The bound is for a file system whose answers disagree with each other.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        target = unused_path(wanted, taken);
        if (before_move) {
            if (auto stop = before_move(target)) return fail(std::move(*stop));
        }
        std::string at = target.native();
        // With an open destination folder, the move is made by the last component relative to that
        // folder, not by the whole path.
        if (to_dir != AT_FDCWD) at = std::string(paths::file_name(at).value_or(at));
        auto moved = fsops::move_no_replace(from_dir, from, to_dir, at);
        if (moved) return target;
        // Only EEXIST tries again with a freshly chosen name; any other error ends the moves.
        if (!fsops::is_exists(moved.error())) return fail(Failure::from(moved.error()));
    }
    return fail(already_exists(target.native()));
}

Outcome<std::filesystem::path> default_archive_path(const std::vector<std::filesystem::path>& inputs, bool zip) {
    if (inputs.empty()) return fail(FailureKind::Other, "Choose at least one file or folder to encrypt.");
    for (const auto& input : inputs) {
        if (auto r = usable_path(input.native()); !r) return fail(std::move(r.error()));
    }
    const std::string& first = inputs.front().native();
    std::string folder = paths::folder_of(first);
    std::optional<std::string> base;
    if (inputs.size() == 1) {
        struct stat st {};
        // lstat, so a link given as the single input is named by its stem, like a file, even when
        // it leads to a folder.
        if (::lstat(std::string(paths::strip_trailing(first)).c_str(), &st) != 0) return fail(does_not_exist(first));
        if (auto name = paths::file_name(first))
            base = std::string(S_ISDIR(st.st_mode) ? *name : paths::split_name(*name).stem);
    } else if (auto real = canonical(folder)) {
        if (auto name = paths::file_name(*real)) base = std::string(*name);
    }
    if (!base)
        return fail(FailureKind::Other, "Name the archive: there is no file or folder name to name it after.");
    return std::filesystem::path(paths::join(folder, *base + (zip ? ".zip" : ".orxz")));
}

std::string size_text(std::uint64_t n) {
    if (n < 1024) return decimal_text(n) + " bytes";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n) / 1024.0;
    int unit = 0;
    // The unit stops at TiB, so 2^50 bytes gives "1024.0 TiB". For example, 1536 is 1.5 KiB, and
    // 1048576 divides to 1024.0 KiB and then to 1.0 MiB.
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    char buf[64];
    // std::to_chars uses no locale, so the decimal point is always '.'.
    auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1).ptr;
    return std::string(buf, end) + " " + kUnits[unit];
}

}  // namespace brevane_lib::archive
