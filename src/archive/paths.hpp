// Path names as byte strings, with the answers the archive operations need where
// std::filesystem answers differently: "photos/" is named photos (not ""), "a/."
// is named a, and ".", ".." and "/" have no name at all.
//
// Components are split on "/", repeated "/" collapse, a "." that is not the first
// component vanishes and a trailing "/" is ignored. Nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevane_lib::archive::paths {

// The last component, or nothing when there is none or it is "." or "..".
std::optional<std::string> last_name(std::string_view path);

// Everything before the last component: "" for a bare name (and for "." and ".."),
// "/" for a name directly under the root, nothing for the root itself.
std::optional<std::string> parent(std::string_view path);

// The parent, or "." when it is missing or empty.
std::string folder_of(std::string_view path);

// `base` joined with `name`; an absolute `name` replaces `base`, an empty `base` gives `name`.
std::string join(std::string_view base, std::string_view name);

// The path without a trailing "/" or "/." (the root stays "/"), so that a query that
// must not follow a symbolic link is not turned into one that does by the slash.
std::string without_trailing(std::string_view path);

// The stem and extension of a name: the extension follows the last "."; a name whose
// only "." is its first character has none; "notes." has an empty one.
struct StemExt {
    std::string stem;
    std::optional<std::string> ext;
};
StemExt split_name(std::string_view name);

// Whether `inner` is `outer` or lies below it, comparing whole components of two
// absolute, canonical paths.
bool is_within(std::string_view inner, std::string_view outer);

}  // namespace brevane_lib::archive::paths
