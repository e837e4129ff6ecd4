// How orx-zip talks to the person at the terminal about secrets: a passphrase typed
// at a prompt without echo, a passphrase line on standard input (typed without echo as
// well when standard input is a terminal), and the block that shows a generated
// passphrase once.
//
// Invariants: every buffer that held a secret is wiped when released; the terminal's
// echo is restored on every way out of the prompt, including the signals that end,
// stop or cancel the wait for the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unistd.h>

#include "archive/failure.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace brevane_lib::cli {

// The longest line read as a passphrase, without its line end.
inline constexpr std::size_t kMaxSecretLine = std::size_t{1} << 20;

// One line of secret text, without its line end, in a buffer that wipes itself.
class SecretLine {
public:
    // Reads `fd` up to and including the first line feed, or to the end of input, and
    // drops one trailing line feed and then one trailing carriage return; reading stops
    // a little beyond kMaxSecretLine bytes without a line end. Fails when the read fails;
    // a Ctrl-C while it waits (CANCEL set) ends it at once with the library's
    // cancellation. The line is given as read: `check` says whether it can be a passphrase.
    static orx_archive_crypto::IoResult<SecretLine> read(int fd);

    // Refuses a line longer than kMaxSecretLine or not UTF-8; `what` names the line in
    // the error ("the first line of standard input").
    orx_archive_crypto::IoResult<void> check(std::string_view what) const;

    std::string_view text() const { return {reinterpret_cast<const char*>(buf_.data()), size_}; }
    bool empty() const { return size_ == 0; }
    // A plain copy, for handing on to a type that takes the text over and wipes it.
    std::string copy() const { return std::string(text()); }
    // A line feed ended the line (rather than the end of input).
    bool ended() const { return ended_; }

private:
    orx_archive_crypto::io::SecureBuffer buf_;
    std::size_t size_ = 0;
    bool ended_ = false;
};

// Shows `prompt` on the controlling terminal and reads one line there with echo off, as
// `SecretLine::read` reads it (not checked). Fails when there is no terminal or it cannot
// be used, or Ctrl-C ends the wait (the library's cancellation).
orx_archive_crypto::IoResult<SecretLine> prompt_secret(std::string_view prompt);

// The first line of `fd` (standard input unless a test says otherwise) as a
// passphrase: a read error, an overlong or non-UTF-8 line fail as I/O failures; an
// empty line fails with "Standard input held no passphrase."; Ctrl-C while it waits
// gives the cancelled failure. When `fd` is a terminal, the line is typed there: it is
// asked for as the prompt asks (`prompt_secret`), so it is never shown.
archive::Outcome<orx_archive_crypto::Passphrase> read_stdin_passphrase(int fd = STDIN_FILENO);

// The passphrase typed at the terminal prompt "Passphrase: ". Ctrl-C gives the cancelled
// failure; a line that cannot be a passphrase (not UTF-8) is refused as a line from
// standard input is; any other failure of the prompt means there is no usable terminal;
// an empty line is refused.
archive::Outcome<orx_archive_crypto::Passphrase> ask_passphrase();

// Writes the block that shows a generated passphrase once, in one piece. False when
// it could not be written completely: then nobody has seen the passphrase.
bool show_passphrase_once(std::string_view passphrase, int fd = STDERR_FILENO);

}  // namespace brevane_lib::cli
