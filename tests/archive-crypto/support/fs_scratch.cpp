/*
 * Gives tests a private temporary folder that removes itself, plus POSIX-based helpers that read,
 * write and stat paths and throw std::runtime_error on failure. snapshot walks a tree through
 * list_names and lstat, so two trees, or one tree before and after an operation, compare as sorted
 * path-to-content lists.
 */
#include "fs_scratch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orx_test {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orx-test-XXXXXX";
    // mkdtemp fills in the six X characters in place, which is why the template is a writable
    // std::string and path_ is taken from it afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // Errors go into ec so the destructor never throws; a failed walk or removal just leaves files
    // behind.
    std::error_code ec;
    // Folders made read-only by a test would stop the removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // 0700 gives the owner back the rights remove_all needs to list and delete inside; links
        // are skipped so chmod never follows one out of the scratch folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) throw std::runtime_error("mkdir failed: " + path);
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat failed: " + path);
    // Only whole seconds are returned; the nanosecond part is dropped.
    return st.st_mtim.tv_sec;
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    // The first timespec is the access time, left as it is by UTIME_OMIT; AT_SYMLINK_NOFOLLOW sets
    // a link's own time.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed: " + path);
}

namespace {
void collect(const std::string& root, const std::string& rel, std::vector<std::pair<std::string, std::string>>& out) {
    for (const std::string& name : list_names(rel.empty() ? root : root + "/" + rel)) {
        std::string r = rel.empty() ? name : rel + "/" + name;
        std::string full = root + "/" + r;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) throw std::runtime_error("lstat failed: " + full);
        if (S_ISDIR(st.st_mode)) {
            out.emplace_back(r + "/", "");
            collect(root, r, out);
        } else if (S_ISLNK(st.st_mode)) {
            out.emplace_back(r, "link:" + std::filesystem::read_symlink(full).string());
        } else {
            out.emplace_back(r, read_file(full));
        }
    }
}
}  // namespace

std::vector<std::pair<std::string, std::string>> snapshot(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> out;
    collect(root, "", out);
    // Sorting the whole list orders entries across folder levels: for a folder "a" holding "b"
    // next to "a.txt", collect emits "a/", "a/b", "a.txt", but '.' sorts before '/', giving
    // "a.txt", "a/", "a/b".
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> list_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) throw std::runtime_error("opendir failed: " + dir);
    while (struct dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // readdir gives no fixed order, so names are sorted to keep results repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orx_test
