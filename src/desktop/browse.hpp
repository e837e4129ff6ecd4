// The native half of the page's own folder browser: where browsing starts, the entries
// of one folder, and one path described.
//
// Nothing here changes the file system or caches anything: every call reads afresh.
// Paths are kept as given (not made absolute, links not resolved); kind and size follow
// symbolic links, so a link to a folder browses like a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/failure.hpp"

namespace brevane_lib::browse {

enum class Kind { File, Folder };

struct FileEntry {
    std::string path;
    std::string name;
    Kind kind = Kind::File;
    std::optional<std::uint64_t> size;      // files only
    std::optional<std::uint64_t> modified;  // milliseconds since 1970, none before 1970
    std::optional<std::string> parent;

    // {"path","name","kind","size","modified","parent"}, absent values as null.
    nlohmann::ordered_json to_json() const;
    bool operator==(const FileEntry&) const = default;
};

nlohmann::ordered_json to_json(const std::vector<FileEntry>& entries);

// The entry for `path`, or nothing when its metadata (links followed) cannot be read.
std::optional<FileEntry> entry_for(const std::string& path);

// The readable entries of `folder` in the order the system lists them; "Could not read
// that folder." when it cannot be opened for listing.
archive::Outcome<std::vector<FileEntry>> list_folder(const std::string& folder);

// The candidate roots: `home` when it is set, not empty and passes `exists`; then "/".
std::vector<std::string> roots_for(const std::optional<std::string>& home,
                                   const std::function<bool(const std::string&)>& exists);
// The roots for HOME, each that can be described.
std::vector<FileEntry> roots();

// The modification time as milliseconds since 1970, or nothing before 1970 or past 64 bits.
std::optional<std::uint64_t> unix_millis(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace brevane_lib::browse
