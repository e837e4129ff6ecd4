#include "desktop/services.hpp"

#include <sys/stat.h>

#include <glib.h>

#include "orx_archive_crypto/path.hpp"

namespace brevane_lib::commands {

namespace path = orx_archive_crypto::path;

namespace mailto {

std::string encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string address(std::string_view subject, std::string_view body) {
    return "mailto:?subject=" + encode(subject) + "&body=" + encode(body);
}

}  // namespace mailto

std::string folder_target(const std::string& p, bool is_folder) {
    std::string target = p;
    if (!is_folder) {
        auto parent = path::parent(p);
        target = parent && !parent->empty() ? *parent : std::string(".");
    }
    if (!target.empty() && target.front() == '-') target.insert(0, "./");
    return target;
}

bool start_opener(const std::string& argument) {
    // Only the one argument crosses to the program: no shell, nothing spliced into text.
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(argument.c_str()), nullptr};
    GError* error = nullptr;
    // Without DO_NOT_REAP_CHILD GLib reaps the child itself: no zombies, nothing to wait for.
    gboolean started = g_spawn_async(nullptr, argv, nullptr,
                                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN),
                                     nullptr, nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return started;
}

archive::Outcome<void> show_in_folder(const std::string& p) {
    struct stat st;
    if (p.find('\0') != std::string::npos || ::stat(p.c_str(), &st) != 0)
        return archive::fail(archive::FailureKind::Other, "That file or folder is no longer there.");
    if (!start_opener(folder_target(p, S_ISDIR(st.st_mode))))
        return archive::fail(archive::FailureKind::Other, "Could not open the file manager.");
    return {};
}

archive::Outcome<void> compose_email(std::string_view subject, std::string_view body) {
    if (!start_opener(mailto::address(subject, body)))
        return archive::fail(archive::FailureKind::Other, "Could not open your mail app.");
    return {};
}

archive::Outcome<browse::FileEntry> stat_path(const std::string& p) {
    auto entry = browse::entry_for(p);
    if (!entry) return archive::fail(archive::FailureKind::Other, "Could not read that folder.");
    return std::move(*entry);
}

}  // namespace brevane_lib::commands
