/*
 * Provides helpers for desktop tests: spin_until pumps the default GLib main loop until a
 * condition holds, Answered captures a command answer delivered on that loop, and OpenerStandIn
 * puts a shell-script xdg-open first on PATH. The script writes a record file that recorded()
 * reads and deletes. SetUp must run before anything starts the opener, and TearDown restores PATH.
 */
#include "opener_stand_in.hpp"

#include <cstdlib>
#include <sstream>
#include <thread>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane_test {

void spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            // The failure is recorded but control returns, so the caller carries on with whatever
            // state it has.
            ADD_FAILURE() << "still waiting after " << limit.count() << " ms";
            return;
        }
        // A null context is the default one, and FALSE makes the call return at once when nothing
        // is pending; the 1 ms sleep keeps the loop from spinning hot.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

brevane_lib::commands::Answer Answered::take() {
    return [this](const brevane_lib::archive::Outcome<void>& outcome) {
        // A successful outcome is stored as the literal text "null", and a failed one as its
        // error's JSON.
        text = outcome ? std::string("null") : outcome.error().json_text();
    };
}

std::string Answered::wait() {
    spin_until([&] { return text.has_value(); });
    // The fallback only appears when spin_until gave up before an answer came.
    return text.value_or("(no answer)");
}

// A /proc entry stays until the process is reaped, so a zombie still counts.
bool process_exists(int pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; }

void OpenerStandIn::SetUp() {
    // A missing PATH is saved as empty, which TearDown then restores as an empty PATH.
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The record holds "$#|args|" on line one, the pid on line two, then the three stream targets.
    // It is written to .tmp and moved into place, so it only appears complete. With
    // OPENER_ENDS="exit 3", `set --` makes $1 "exit" and $2 "3", so the script ends with status 3.
    orx_test::write_file(bin / "xdg-open",
                         "#!/bin/sh\n"
                         "fds=$(for fd in 0 1 2; do /bin/readlink /proc/$$/fd/$fd; done)\n"
                         "{ printf '%s|' \"$#\" \"$@\"; echo; echo $$; echo \"$fds\"; } > \"" + record + ".tmp\"\n"
                         "/bin/mv \"" + record + ".tmp\" \"" + record + "\"\n"
                         "echo \"$1\"; echo \"$1\" >&2\n"
                         "set -- ${OPENER_ENDS:-exit 0}\n"
                         "if [ \"$1\" = hold ]; then\n"
                         "  while [ ! -e \"" + release + "\" ]; do /bin/sleep 0.05; done; exit 0\n"
                         "fi\n"
                         "exit \"$2\"\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    // PATH now holds only the scratch bin, which is why the script calls readlink, mv and sleep by
    // absolute path.
    setenv("PATH", bin.path().c_str(), 1);
    unsetenv("OPENER_ENDS");
}

void OpenerStandIn::TearDown() {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("OPENER_ENDS");
    (void)chdir("/");
}

OpenerStandIn::Run OpenerStandIn::recorded(int tries) {
    for (int i = 0; i < tries; ++i) {
        // Deleting the record after reading it makes the next call wait for a fresh run.
        if (access(record.c_str(), F_OK) == 0) {
            std::istringstream in(orx_test::read_file(record));
            unlink(record.c_str());
            Run run;
            std::string pid, fd;
            std::getline(in, run.args);
            std::getline(in, pid);
            run.pid = std::atoi(pid.c_str());
            while (std::getline(in, fd)) run.fds.push_back(fd);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If no record appears after tries × 10 ms, an empty Run is returned, with empty args and pid
    // 0.
    return {};
}

}  // namespace brevane_test
