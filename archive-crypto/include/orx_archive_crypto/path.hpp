// Path handling on byte strings.
//
// Paths are the bytes the user gave, never decoded and never re-encoded. The rules are
// those of a component view of the path: repeated "/" collapse, "." components vanish
// except a leading one, and a trailing "/" is ignored. std::filesystem disagrees on
// exactly the cases users type ("dir/", "dir/."), so it is not used for names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orx_archive_crypto::path {

// Whether `p` holds a NUL byte: such a path cannot name a file (the system would stop
// reading it at the NUL and act on another path), so the library refuses it.
inline bool has_nul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

// The last plain name component: none for "", ".", "/", and a path whose last
// component is "..". "photos/" and "photos/." give "photos".
std::optional<std::string_view> file_name(std::string_view p);

// Everything before the last component, normalised ("a//b" -> "a", "./a" -> ".",
// "a" -> "", "/a" -> "/"); none for a root or an empty path.
std::optional<std::string> parent(std::string_view p);

// `dir` "/" `name`; an empty `dir` gives `name`, an absolute `name` replaces `dir`.
std::string join(std::string_view dir, std::string_view name);

// The path without trailing "/" and "/." (a lone "/" stays). Metadata of "link/" would
// follow the link; of "link" it does not.
std::string_view strip_trailing(std::string_view p);

// The parent, or "." when there is none or it is empty: the folder a bare name is in.
std::string folder_of(std::string_view p);

// The stem and extension of a name: the extension is what follows the last "."; a name
// whose only "." is its first character (".profile") has none; "notes." has an empty one.
struct StemExt {
    std::string_view stem;
    std::optional<std::string_view> ext;
};
StemExt split_name(std::string_view name);

// Whether `inner` is `outer` or lies below it, comparing whole components of two
// absolute canonical paths ("/a/bc" is not below "/a/b").
bool is_within(std::string_view inner, std::string_view outer);

}  // namespace orx_archive_crypto::path
