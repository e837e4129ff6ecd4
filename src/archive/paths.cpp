/*
 * Cuts a path into its components once, in `split`, and lets `last_name`, `parent` and `folder_of`
 * answer from that one split, so they agree on what a component is. `join`, `without_trailing`,
 * `split_name` and `is_within` work on the text directly.
 */
#include "archive/paths.hpp"

#include <vector>

namespace brevane_lib::archive::paths {

namespace {

struct Split {
    bool absolute = false;
    std::vector<std::string_view> parts;
};

// Empty parts from repeated or trailing "/" are dropped: "/a//b/" gives absolute, ["a", "b"];
// "./a" keeps its "." first, while "a/./b" gives ["a", "b"].
Split split(std::string_view p) {
    Split s;
    s.absolute = !p.empty() && p.front() == '/';
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        // A leading "." keeps a relative path relative-to-here ("./a"); elsewhere it says nothing.
        if (!part.empty() && !(part == "." && !(s.parts.empty() && !s.absolute))) s.parts.push_back(part);
        // Past the last "/" this steps one beyond the end, which ends the loop.
        i = j + 1;
    }
    return s;
}

}  // namespace

std::optional<std::string> last_name(std::string_view path) {
    Split s = split(path);
    if (s.parts.empty()) return std::nullopt;
    std::string_view last = s.parts.back();
    // "./" splits into ["."], so it has no name.
    if (last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

std::optional<std::string> parent(std::string_view path) {
    Split s = split(path);
    if (s.parts.empty()) {
        // Only the root (or "//") lands here.
        if (s.absolute) return std::nullopt;
        return std::string();
    }
    // "/a" gives "/", "a/b/c" gives "a/b", and "." gives "".
    std::string out = s.absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < s.parts.size(); ++i) {
        if (i > 0) out += '/';
        out += s.parts[i];
    }
    return out;
}

std::string folder_of(std::string_view path) {
    auto p = parent(path);
    // A bare name like "a" lives in "."; so does the root, whose parent is missing.
    if (!p || p->empty()) return ".";
    return *p;
}

std::string join(std::string_view base, std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    if (base.empty()) return std::string(name);
    std::string out(base);
    // "a/" with "b" gives "a/b", not "a//b".
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string without_trailing(std::string_view path) {
    std::string p(path);
    for (;;) {
        // Each pass drops one end piece: "x//." becomes "x//", "x/", then "x"; the size checks
        // stop at "/".
        if (p.size() > 1 && p.back() == '/') {
            p.pop_back();
        } else if (p.size() > 2 && p.ends_with("/.")) {
            p.resize(p.size() - 2);
        } else {
            break;
        }
    }
    return p;
}

StemExt split_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot is no extension: ".bashrc" has none, "a.tar.gz" splits as "a.tar" and "gz".
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

bool is_within(std::string_view inner, std::string_view outer) {
    while (outer.size() > 1 && outer.back() == '/') outer.remove_suffix(1);
    if (!inner.starts_with(outer)) return false;
    if (inner.size() == outer.size()) return true;
    // "/ab" is not within "/a", because the byte after the prefix must be "/".
    return outer == "/" || inner[outer.size()] == '/';
}

}  // namespace brevane_lib::archive::paths
