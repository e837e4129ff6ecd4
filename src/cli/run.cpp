#include "cli/run.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>
#include <variant>

#include "archive/input_size.hpp"
#include "archive/inspect.hpp"
#include "archive/names.hpp"
#include "archive/open.hpp"
#include "archive/protect.hpp"
#include "cli/interrupt.hpp"
#include "cli/progress.hpp"
#include "cli/report.hpp"
#include "cli/shown.hpp"
#include "cli/terminal.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/walk.hpp"

namespace brevane_lib::cli {

namespace orx = orx_archive_crypto;
namespace fs = std::filesystem;
using archive::Failure;
using archive::FailureKind;
using archive::Outcome;
using orx::Passphrase;

namespace {

constexpr std::string_view kVersionLine = "orx-zip 1.1.0\n";
constexpr std::string_view kWeakWarning =
    "Warning: This zip used ZipCrypto, which is weak encryption: do not count on it to have kept the files "
    "private or unchanged.\n";

// Writes to standard output or error; false when the text could not be written whole.
bool put(int fd, std::string_view text) { return orx::io::write_all_fd(fd, orx::io::as_bytes(text)).has_value(); }

// A line of text that may hold names, as it is written: one line whatever the names hold.
std::string line(std::string_view text) { return shown(text) + "\n"; }

Failure other(std::string message) { return Failure{FailureKind::Other, std::move(message)}; }

int report(const Failure& failure) {
    put(STDERR_FILENO, failure_line(failure));
    return exit_code(failure.kind);
}

// Writes the result of work that is done to standard output. When it cannot be written
// (a full disk, a closed descriptor), the work stays done and standard error says what was
// done (`done`) and why its result is missing; the run still fails.
int put_result(std::string_view text, const std::string& done) {
    auto written = orx::io::write_all_fd(STDOUT_FILENO, orx::io::as_bytes(text));
    if (written) return 0;
    return report(other(done + ", but its result could not be written to standard output: " +
                        archive::io_error_text(written.error()) + "."));
}

// The progress line is closed by a line feed before anything else goes to standard error.
void end_progress(const Progress& progress) {
    if (progress.enabled && progress.drawn()) put(STDERR_FILENO, "\n");
}

orx::Control control_for(Progress& progress) {
    orx::Control control;
    control.progress = with_progress(progress);
    control.cancel = &CANCEL;
    return control;
}

int extract(const Extract& cmd) {
    const std::string dest = cmd.output ? *cmd.output : orx::path::folder_of(cmd.archive);
    auto inspection = archive::inspect(cmd.archive);
    if (!inspection) return report(inspection.error());

    Passphrase passphrase;
    if (inspection->needs_passphrase) {
        auto got = cmd.passphrase_stdin ? read_stdin_passphrase() : ask_passphrase();
        if (!got) return report(got.error());
        passphrase = std::move(*got);
    }

    Progress progress;
    progress.enabled = ::isatty(STDERR_FILENO) == 1;
    orx::Control control = control_for(progress);
    auto opened = archive::open_counting(cmd.archive, dest, passphrase,
                                         cmd.force ? archive::ConflictMode::Replace : archive::ConflictMode::Refuse,
                                         control, nullptr);
    end_progress(progress);
    if (!opened) {
        passphrase = Passphrase();  // wiped before anything is reported
        return report(opened.error());
    }
    if (inspection->weak_encryption) put(STDERR_FILENO, kWeakWarning);
    if (opened->remains) put(STDERR_FILENO, line("Warning: " + archive::remains_sentence(*opened->remains)));
    std::string out;
    for (const auto& p : opened->paths) out += line(p.native());
    return put_result(out, "The archive was extracted into " + archive::display_path(dest));
}

int encrypt(const Encrypt& cmd) {
    std::vector<fs::path> inputs(cmd.inputs.begin(), cmd.inputs.end());
    fs::path output;
    if (cmd.output) {
        output = *cmd.output;
    } else {
        auto path = archive::default_archive_path(inputs, cmd.zip);
        if (!path) return report(path.error());
        output = std::move(*path);
    }

    Passphrase passphrase;
    const bool generated = !cmd.passphrase_stdin;
    if (cmd.passphrase_stdin) {
        auto got = read_stdin_passphrase();
        if (!got) return report(got.error());
        if (auto problem = archive::passphrase_problem(got->text(), cmd.zip))
            return report(other("The passphrase is too weak. " + *problem));
        passphrase = std::move(*got);
    } else {
        if (::isatty(STDERR_FILENO) != 1) {
            return report(other(
                "There is no terminal to show the generated passphrase on, and it is never written to a file. "
                "Run this in a terminal, or give your own with --passphrase-stdin."));
        }
        auto made = orx::passphrase::generate_passphrase(0, 7);
        if (!made) return report(Failure::from(made.error()));
        passphrase = std::move(*made);
    }

    Progress progress;
    progress.enabled = ::isatty(STDERR_FILENO) == 1;
    // The total is only ever shown: without a line to show it on, the inputs are not
    // walked one time more for it.
    if (progress.enabled) {
        auto total = archive::input_size(cmd.inputs, &CANCEL);
        if (!total) {
            passphrase = Passphrase();  // a generated one dies unseen: no archive was written
            return report(total.error());
        }
        progress.total = *total;
    }
    orx::Control control = control_for(progress);
    auto written = archive::protect(inputs, output, passphrase, cmd.zip, cmd.force, control);
    end_progress(progress);
    if (!written) {
        passphrase = Passphrase();  // a generated one dies unseen: no archive was written
        return report(written.error());
    }
    if (generated && !show_passphrase_once(passphrase.text())) {
        // Nobody has seen the passphrase, so nobody could ever open the archive.
        ::unlink(written->path.c_str());
        return 1;
    }
    passphrase = Passphrase();
    return put_result(line(written->path.native()),
                      "The archive was written to " + archive::display_path(written->path.native()));
}

int inspect(const Inspect& cmd) {
    auto inspection = archive::inspect(cmd.archive);
    if (!inspection) return report(inspection.error());
    return put_result(line(std::string(inspection->format) + ": " + inspection->detail),
                      "The archive " + archive::display_path(cmd.archive) + " was inspected");
}

#ifdef BREVANE_TEST_HOOKS
// Test builds only: with BREVANE_TEST_LISTING_GATE naming a FIFO, every folder listing of
// every walk first takes one byte from it, or finds its end (after which nothing waits), so
// that a test holds a walk where it wants and counts the listings made after a signal.
void gate_listings() {
    const char* gate = std::getenv("BREVANE_TEST_LISTING_GATE");
    if (gate == nullptr) return;
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    orx::walk::test_seam::walk_step = [fd](const std::string&, bool listing) {
        if (!listing) return;
        char byte = 0;
        while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
        }
    };
}
#endif

}  // namespace

int run(const Command& command) {
    return std::visit(
        [](const auto& cmd) -> int {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, Help>) {
                return put(STDOUT_FILENO, std::string(kUsage) + "\n") ? 0 : 1;
            } else if constexpr (std::is_same_v<T, Version>) {
                return put(STDOUT_FILENO, kVersionLine) ? 0 : 1;
            } else if constexpr (std::is_same_v<T, Inspect>) {
                return inspect(cmd);
            } else if constexpr (std::is_same_v<T, Extract>) {
                return extract(cmd);
            } else {
                return encrypt(cmd);
            }
        },
        command);
}

int main(std::vector<std::string> arguments) {
    // A closed standard output must fail a write, not end the process silently after
    // the work is done.
    ::signal(SIGPIPE, SIG_IGN);
    auto command = parse(std::move(arguments));
    if (!command) {
        put(STDERR_FILENO, line(command.error()) + "\n" + std::string(kUsage) + "\n");
        return 1;
    }
    (void)install_cancel_signals();  // without it, the signals simply end the process as usual
#ifdef BREVANE_TEST_HOOKS
    gate_listings();
#endif
    return run(*command);
}

}  // namespace brevane_lib::cli
