#include "cli/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>

#include "cli/interrupt.hpp"

namespace brevane_lib::cli {

namespace orx = orx_archive_crypto;
using orx::IoError;
using orx::IoKind;
using orx::IoResult;
using orx::io::SecureBuffer;

orx::IoResult<SecretLine> SecretLine::read(int fd) {
    SecretLine line;
    line.buf_ = SecureBuffer(256);
    std::size_t fill = 0;
    for (;;) {
        if (fill == line.buf_.size()) {
            // Grow by copying into a new buffer; the old one wipes itself when released.
            SecureBuffer bigger(line.buf_.size() * 2);
            std::memcpy(bigger.data(), line.buf_.data(), fill);
            line.buf_ = std::move(bigger);
        }
        // A passphrase is awaited on a terminal or a pipe that may never give a line.
        if (await_input(fd)) return orx::error::fail_io(orx::Error::cancelled().into_io());
        ssize_t n = ::read(fd, line.buf_.data() + fill, line.buf_.size() - fill);
        if (n < 0) {
            if (errno == EINTR) continue;
            return orx::error::fail_io(IoError::last_os_error());
        }
        if (n == 0) break;
        auto* lf = static_cast<std::uint8_t*>(std::memchr(line.buf_.data() + fill, '\n', std::size_t(n)));
        if (lf != nullptr) {
            fill = std::size_t(lf - line.buf_.data());
            line.ended_ = true;
            break;
        }
        fill += std::size_t(n);
        // One byte of room beyond the limit for a carriage return before the line feed.
        if (fill > kMaxSecretLine + 1) break;
    }
    // A Ctrl-C that came while the last read was under way counts too: the operation would
    // stop at its first check anyway, and a cut-short line must not be reported instead.
    if (CANCEL.load()) return orx::error::fail_io(orx::Error::cancelled().into_io());
    if (fill > 0 && line.buf_[fill - 1] == '\r') --fill;
    line.size_ = fill;
    return line;
}

orx::IoResult<void> SecretLine::check(std::string_view what) const {
    if (size_ > kMaxSecretLine)
        return orx::error::fail_io(IoError::custom(IoKind::Other, std::string(what) + " is longer than 1 MiB"));
    if (!orx::error::is_utf8(text()))
        return orx::error::fail_io(IoError::custom(IoKind::Other, std::string(what) + " is not UTF-8 text"));
    return {};
}

namespace {

// What the signal handlers need to give the terminal its echo back. Set only while a
// prompt waits, read by handlers that may run on any thread.
int g_tty = -1;
termios g_saved{};
termios g_quiet{};

void restore_echo() {
    if (g_tty >= 0) ::tcsetattr(g_tty, TCSANOW, &g_saved);
}

// Signals that end the process: give the echo back, then let the signal act as it
// would have (the handler is reset on entry and the signal is not blocked in it).
void on_ending_signal(int sig) {
    int saved_errno = errno;
    restore_echo();
    ::raise(sig);
    errno = saved_errno;
}

void install_stop_handler();

// Ctrl-Z: give the echo back while stopped, and take it away again on continuing.
void on_stop_signal(int) {
    int saved_errno = errno;
    if (g_tty >= 0) ::tcsetattr(g_tty, TCSANOW, &g_saved);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTSTP);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);  // the stop happens here
    install_stop_handler();
    if (g_tty >= 0) ::tcsetattr(g_tty, TCSANOW, &g_quiet);
    errno = saved_errno;
}

void install_stop_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
}

constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGQUIT};

// Echo off on the terminal for its lifetime; the old settings and signal handlers come
// back on every way out of the scope.
class QuietTerminal {
public:
    QuietTerminal(int fd, const termios& saved) : fd_(fd) {
        g_saved = saved;
        g_quiet = saved;
        // Keep ISIG so that Ctrl-C still reaches the cancel flag; ECHONL shows the
        // line feed so the next output starts on a line of its own.
        g_quiet.c_lflag &= ~tcflag_t(ECHO);
        g_quiet.c_lflag |= ECHONL;
        g_tty = fd;
        std::size_t i = 0;
        for (int sig : kEndingSignals) {
            struct sigaction sa {};
            sa.sa_handler = on_ending_signal;
            sa.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigemptyset(&sa.sa_mask);
            ::sigaction(sig, &sa, &old_[i++]);
        }
        ::sigaction(SIGTSTP, nullptr, &old_[i]);
        install_stop_handler();
        ok_ = ::tcsetattr(fd, TCSAFLUSH, &g_quiet) == 0;
    }
    ~QuietTerminal() {
        ::tcsetattr(fd_, TCSANOW, &g_saved);
        std::size_t i = 0;
        for (int sig : kEndingSignals) ::sigaction(sig, &old_[i++], nullptr);
        ::sigaction(SIGTSTP, &old_[i], nullptr);
        g_tty = -1;
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
    struct sigaction old_[std::size(kEndingSignals) + 1] {};
};

// A descriptor to write on the terminal open at `tty`: `tty` itself when it is open for
// writing too (as a shell opens it), else the terminal opened anew by its name.
struct TerminalOutput {
    explicit TerminalOutput(int tty) {
        const int flags = ::fcntl(tty, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) {
            fd = tty;
            return;
        }
        char name[256];
        if (int err = ::ttyname_r(tty, name, sizeof name); err != 0) {
            error = err;
            return;
        }
        owned = orx::io::UniqueFd(::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC));
        fd = owned.get();
        if (fd < 0) error = errno;
    }
    orx::io::UniqueFd owned;
    int fd = -1;
    int error = 0;
};

// The one way a secret line is typed: `prompt` shown on the terminal open at `tty`, then
// the line read there with echo off, the echo given back on every way out.
orx::IoResult<SecretLine> read_quietly(int tty, std::string_view prompt) {
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) return orx::error::fail_io(IoError::last_os_error());
    TerminalOutput out(tty);
    if (out.fd < 0) return orx::error::fail_io(IoError::from_errno(out.error));
    QuietTerminal quiet(tty, saved);
    if (!quiet.ok()) return orx::error::fail_io(IoError::last_os_error());
    WaitingForInput waiting(restore_echo);
    if (auto written = orx::io::write_all_fd(out.fd, orx::io::as_bytes(prompt)); !written)
        return orx::error::fail_io(std::move(written.error()));
    auto line = SecretLine::read(tty);
    // Unless a typed line feed ended it (shown through ECHONL), the prompt's line is still
    // open: end it, so that what is written next starts on a line of its own.
    if (!line || !line->ended()) (void)orx::io::write_all_fd(out.fd, orx::io::as_bytes("\n"));
    return line;
}

constexpr std::string_view kPassphrasePrompt = "Passphrase: ";

}  // namespace

orx::IoResult<SecretLine> prompt_secret(std::string_view prompt) {
    orx::io::UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty) return orx::error::fail_io(IoError::last_os_error());
    return read_quietly(tty.get(), prompt);
}

archive::Outcome<orx::Passphrase> read_stdin_passphrase(int fd) {
    // Typed on a terminal, the line is asked for as at the prompt: never shown. From a pipe
    // or a file it is read as it comes.
    auto line = ::isatty(fd) == 1 ? read_quietly(fd, kPassphrasePrompt) : [fd] {
        WaitingForInput waiting;
        return SecretLine::read(fd);
    }();
    if (!line) return archive::fail(archive::Failure::from(line.error()));
    if (auto usable = line->check("the first line of standard input"); !usable)
        return archive::fail(archive::Failure::from(usable.error()));
    if (line->empty()) return archive::fail(archive::FailureKind::Other, "Standard input held no passphrase.");
    return orx::Passphrase(line->copy());
}

archive::Outcome<orx::Passphrase> ask_passphrase() {
    auto line = prompt_secret(kPassphrasePrompt);
    if (!line) {
        auto failure = archive::Failure::from(std::move(line.error()));
        if (failure.kind == archive::FailureKind::Cancelled) return archive::fail(std::move(failure));
        return archive::fail(archive::FailureKind::Other,
                             "There is no terminal to ask for the passphrase on. Use --passphrase-stdin.");
    }
    // The terminal worked; what was typed is at fault.
    if (auto usable = line->check("the line typed at the terminal"); !usable)
        return archive::fail(archive::Failure::from(usable.error()));
    if (line->empty()) return archive::fail(archive::FailureKind::Other, "No passphrase was entered.");
    return orx::Passphrase(line->copy());
}

bool show_passphrase_once(std::string_view passphrase, int fd) {
    constexpr std::string_view head = "\nPassphrase, shown once:\n\n    ";
    constexpr std::string_view tail =
        "\n\nSend it another way, not in the same email as the archive.\n"
        "A lost passphrase cannot be recovered.\n\n";
    SecureBuffer block(head.size() + passphrase.size() + tail.size());
    std::uint8_t* p = block.data();
    p = std::copy(head.begin(), head.end(), p);
    p = std::copy(passphrase.begin(), passphrase.end(), p);
    std::copy(tail.begin(), tail.end(), p);
    return orx::io::write_all_fd(fd, block.span()).has_value();
}

}  // namespace brevane_lib::cli
