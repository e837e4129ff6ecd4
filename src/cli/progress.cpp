#include "cli/progress.hpp"

#include <string>

#include "archive/names.hpp"
#include "orx_archive_crypto/io.hpp"

namespace brevane_lib::cli {

void Progress::show_at(std::uint64_t done, Clock::time_point now) {
    if (!enabled) return;
    if (last && now - *last < std::chrono::milliseconds(200)) return;
    last = now;
    std::string line = "\r" + archive::size_text(done);
    if (total != 0) line += " of " + archive::size_text(total);
    line += "    ";  // wipes the tail of a longer earlier line
    // A progress line that cannot be drawn is no reason to stop the work.
    (void)orx_archive_crypto::io::write_all_fd(fd, orx_archive_crypto::io::as_bytes(line));
}

std::function<void(std::uint64_t)> with_progress(Progress& progress) {
    return [&progress](std::uint64_t done) { progress.show(done); };
}

}  // namespace brevane_lib::cli
