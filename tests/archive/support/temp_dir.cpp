/*
 * Creates a uniquely named folder for each test under the system temporary directory and deletes
 * it on destruction. The free helpers write, read and scan files under it.
 */
#include "archive/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace brevane_test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brevane-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer, so tmpl then holds the real name.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error-code overloads keep the destructor from throwing, and any failure is ignored.
    std::error_code ec;
    // Tests may leave read-only folders behind; give the owner access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Each folder is opened up before the iterator descends into it, so it can be listed and
        // emptied. Symlinks are skipped so nothing outside the tree changes.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::filesystem::path> leftovers(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Matches anywhere in the name, so a.partial and a.partial.tmp both count.
        if (it->path().filename().string().find(".partial") != std::string::npos) out.push_back(it->path());
    }
    return out;
}

}  // namespace brevane_test
