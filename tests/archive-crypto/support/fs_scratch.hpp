// Scratch folders and small file helpers for tests that touch the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orx_test {

// A fresh folder under the system's temporary folder, removed (links not followed)
// when released.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);
void make_dir(const std::string& path);
// Seconds since the epoch of a path's modification time (links not followed).
std::int64_t mtime_of(const std::string& path);
void set_mtime(const std::string& path, std::int64_t seconds);

// Every path below `root` (relative, folders with a trailing "/") with file contents,
// sorted: "a/" -> "", "a/b.txt" -> content. Links are listed as "link:" + target.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& root);

// Names in `dir` (not recursive).
std::vector<std::string> list_names(const std::string& dir);

}  // namespace orx_test
