/*
 * Splits slash-separated paths into parts and derives file names, parents, joins and extensions
 * purely from the text, never touching the file system. `file_name`, `parent` and `folder_of` go
 * through `components`, while the others inspect the string directly; ".." is never resolved, so
 * `parent("a/..")` is "a".
 */
#include "orx_archive_crypto/path.hpp"

#include <vector>

namespace orx_archive_crypto::path {

namespace {

struct Components {
    bool absolute = false;
    std::vector<std::string_view> parts;  // "." only as the first part of a relative path
};

Components components(std::string_view p) {
    Components c;
    c.absolute = !p.empty() && p.front() == '/';
    std::size_t i = 0;
    bool first = true;
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        // Empty parts from repeated slashes are dropped, and "." survives only as the leading part
        // of a relative path: "./a/./b" gives ".", "a", "b".
        if (!part.empty() && (part != "." || (first && !c.absolute))) c.parts.push_back(part);
        if (!part.empty() || j == 0) first = false;
        i = j + 1;
    }
    return c;
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view p) {
    Components c = components(p);
    if (c.parts.empty()) return std::nullopt;
    std::string_view last = c.parts.back();
    if (last == "." || last == "..") return std::nullopt;
    return last;
}

std::optional<std::string> parent(std::string_view p) {
    Components c = components(p);
    if (c.parts.empty()) return std::nullopt;
    // A single part leaves an empty string for relative input ("a" gives "") and "/" for absolute
    // input.
    c.parts.pop_back();
    std::string out = c.absolute ? "/" : "";
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        if (i) out += '/';
        out += c.parts[i];
    }
    return out;
}

std::string join(std::string_view dir, std::string_view name) {
    // An absolute name replaces the folder: `join("x", "/y")` is "/y".
    if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string_view strip_trailing(std::string_view p) {
    for (;;) {
        if (p.size() > 1 && p.back() == '/') {
            p.remove_suffix(1);
        } else if (p.size() >= 2 && p.ends_with("/.")) {
            p.remove_suffix(1);
        } else {
            return p;
        }
    }
}

std::string folder_of(std::string_view p) {
    auto dir = parent(p);
    if (!dir || dir->empty()) return ".";
    return *dir;
}

StemExt split_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot is not an extension: ".bashrc" has none, and "x.tar.gz" splits into "x.tar"
    // and "gz".
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_within(std::string_view inner, std::string_view outer) {
    while (outer.size() > 1 && outer.back() == '/') outer.remove_suffix(1);
    if (!inner.starts_with(outer)) return false;
    if (inner.size() == outer.size()) return true;
    // The slash check stops sibling prefixes: "/a/bc" is not within "/a/b".
    return outer == "/" || inner[outer.size()] == '/';
}

}  // namespace orx_archive_crypto::path
