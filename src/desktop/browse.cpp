/*
 * Describes paths for the page's folder browser by reading each one's metadata with stat, so links
 * are followed, and turns the results into ordered JSON. entry_for is the single describer:
 * list_folder runs it over the names io::list_names gives for a folder, each joined to that
 * folder, and roots runs it over the candidates roots_for picks from HOME. A path whose stat fails
 * is silently left out of either list. Only list_folder reports a failure, and only when the
 * folder name holds a NUL byte or the folder cannot be listed.
 */
#include "desktop/browse.hpp"

#include <cstdlib>

#include <sys/stat.h>

#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/path.hpp"

namespace brevane_lib::browse {

using orx_archive_crypto::error::lossy_utf8;
namespace path = orx_archive_crypto::path;

namespace {

const char* const unreadable_folder = "Could not read that folder.";

// An absent optional becomes JSON null rather than a missing key, so every entry object carries
// all six keys.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json FileEntry::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["path"] = path;
    out["name"] = name;
    out["kind"] = kind == Kind::Folder ? "folder" : "file";
    out["size"] = or_null(size);
    out["modified"] = or_null(modified);
    out["parent"] = or_null(parent);
    return out;
}

nlohmann::ordered_json to_json(const std::vector<FileEntry>& entries) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : entries) out.push_back(e.to_json());
    return out;
}

// Negative seconds (before 1970) give nothing, as does a product or sum past 64 bits. Example:
// 1700000000 s and 999999999 ns give 1700000000000 + 999 = 1700000000999 ms, the nanoseconds cut
// down to whole milliseconds.
std::optional<std::uint64_t> unix_millis(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0 || nanoseconds < 0) return std::nullopt;
    std::uint64_t millis;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(seconds), std::uint64_t{1000}, &millis) ||
        __builtin_add_overflow(millis, static_cast<std::uint64_t>(nanoseconds) / 1'000'000, &millis))
        return std::nullopt;
    return millis;
}

std::optional<FileEntry> entry_for(const std::string& p) {
    // A NUL byte would silently cut the path the system sees.
    if (p.find('\0') != std::string::npos) return std::nullopt;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    FileEntry entry;
    entry.path = lossy_utf8(p);
    auto name = path::file_name(p);
    // A path with no final component falls back to the whole path as its name.
    entry.name = name ? lossy_utf8(*name) : entry.path;
    entry.kind = S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
    // Every mode other than a directory counts as a file, so each of them gets a size.
    if (entry.kind == Kind::File) entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.modified = unix_millis(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // An empty parent is treated like none, so the key is null.
    if (auto parent = path::parent(p); parent && !parent->empty()) entry.parent = lossy_utf8(*parent);
    return entry;
}

archive::Outcome<std::vector<FileEntry>> list_folder(const std::string& folder) {
    if (folder.find('\0') != std::string::npos) return archive::fail(archive::FailureKind::Other, unreadable_folder);
    auto names = orx_archive_crypto::io::list_names(folder);
    if (!names) return archive::fail(archive::FailureKind::Other, unreadable_folder);
    std::vector<FileEntry> entries;
    entries.reserve(names->size());
    // A name whose stat fails, for example one removed since the listing, is skipped instead of
    // failing the whole folder.
    for (const auto& name : *names)
        if (auto entry = entry_for(path::join(folder, name))) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<std::string> roots_for(const std::optional<std::string>& home,
                                   const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> out;
    // HOME comes first only when set, non-empty and passing `exists`; "/" is always added after
    // it, so the candidate list is never empty.
    if (home && !home->empty() && exists(*home)) out.push_back(*home);
    out.push_back("/");
    return out;
}

std::vector<FileEntry> roots() {
    const char* home = std::getenv("HOME");
    // The existence test is a plain stat that follows links, the same test entry_for applies.
    auto candidates = roots_for(home ? std::optional<std::string>(home) : std::nullopt, [](const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0;
    });
    std::vector<FileEntry> out;
    for (const auto& c : candidates)
        if (auto entry = entry_for(c)) out.push_back(std::move(*entry));
    return out;
}

}  // namespace brevane_lib::browse
