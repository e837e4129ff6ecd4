/*
 * Carries out the page's small desktop requests: a percent-encoded mailto address handed to the
 * opener, the folder the file manager should open, and a description of one path. `show_in_folder`
 * stats the path first. A folder goes straight to the opener. A file is first offered to
 * `handoff::show_item`, and when that is refused its folder opens through the opener instead. Each
 * route ends by passing the answer on or by calling it with a failure.
 */
#include "desktop/services.hpp"

#include <sys/stat.h>

#include "orx_archive_crypto/path.hpp"

namespace brevane_lib::commands {

namespace path = orx_archive_crypto::path;

namespace mailto {

std::string encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Reserve for the worst case, where every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low: a space (0x20) becomes "%20", and the UTF-8 bytes of "é"
            // become "%C3%A9".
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
        // No parent, or an empty one as for a bare name like "notes.txt", falls back to the
        // current folder.
        target = parent && !parent->empty() ? *parent : std::string(".");
    }
    // For example, a folder named "-report" becomes "./-report".
    if (!target.empty() && target.front() == '-') target.insert(0, "./");
    return target;
}

namespace {

// Opens `target` through the opener; the answer is `failure` when that fails.
void open_through_opener(const std::string& target, std::string failure, Answer answer, Waits waits) {
    handoff::start_opener(
        target,
        [failure = std::move(failure), answer = std::move(answer)](bool taken) {
            if (taken)
                answer({});
            else
                answer(archive::fail(archive::FailureKind::Other, failure));
        },
        waits.opener);
}

constexpr const char* file_manager_failure = "Could not open the file manager.";

}  // namespace

void show_in_folder(const std::string& p, Answer answer, Waits waits) {
    struct stat st;
    // The NUL check comes first because `stat` would read the path only up to the NUL and could
    // find a different file. A failed `stat` is taken to mean the path is gone.
    if (p.find('\0') != std::string::npos || ::stat(p.c_str(), &st) != 0)
        return answer(archive::fail(archive::FailureKind::Other, "That file or folder is no longer there."));
    std::string folder = folder_target(p, S_ISDIR(st.st_mode));
    if (S_ISDIR(st.st_mode)) return open_through_opener(folder, file_manager_failure, std::move(answer), waits);
    handoff::show_item(
        p,
        [folder = std::move(folder), answer = std::move(answer), waits](bool shown) mutable {
            if (shown) return answer({});
            open_through_opener(folder, file_manager_failure, std::move(answer), waits);
        },
        waits.file_manager);
}

void compose_email(std::string_view subject, std::string_view body, Answer answer, Waits waits) {
    open_through_opener(mailto::address(subject, body), "Could not open your mail app.", std::move(answer), waits);
}

archive::Outcome<browse::FileEntry> stat_path(const std::string& p) {
    auto entry = browse::entry_for(p);
    // Any path that `entry_for` cannot describe gets the same generic failure.
    if (!entry) return archive::fail(archive::FailureKind::Other, "Could not read that folder.");
    return std::move(*entry);
}

}  // namespace brevane_lib::commands
