/*
 * Checks the line failure_line prints and the exit code exit_code gives for each FailureKind. It
 * also checks how read_stdin_passphrase takes the first line from a descriptor given as standard
 * input. Input that is empty, not UTF-8, longer than kMaxSecretLine or unreadable comes back as a
 * Failure, and failure_line turns that Failure into the message the user sees.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli/report.hpp"
#include "cli/terminal.hpp"

namespace cli = brevane_lib::cli;
using brevane_lib::archive::Failure;
using brevane_lib::archive::FailureKind;

namespace {

TEST(Report, EveryKindHasItsLabelHintAndExitCode) {
    struct Case { FailureKind kind; const char* line; int code; };
    // Only Exists adds a hint after its message. The exit codes are 2 for a wrong passphrase, 3
    // for damaged input or the wrong file, 4 for unsupported input, and 1 for the rest.
    const Case cases[] = {
        {FailureKind::WrongPassphrase, "Wrong passphrase: M.\n", 2},
        {FailureKind::Damaged, "Damaged: M.\n", 3},
        {FailureKind::Unsupported, "Unsupported: M.\n", 4},
        {FailureKind::Exists, "Already exists: M. Use --force to replace it.\n", 1},
        {FailureKind::Cancelled, "Cancelled: M.\n", 1},
        {FailureKind::WrongFile, "Not the file that was sent: M.\n", 3},
        {FailureKind::Other, "Failed: M.\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::failure_line(Failure{c.kind, "M."}), c.line);
        EXPECT_EQ(cli::exit_code(c.kind), c.code);
    }
}

// Standard input given as a file holding `input`.
struct StdinFile {
    explicit StdinFile(const std::string& input) {
        // The file is unlinked as soon as it is opened, so it disappears when the descriptor
        // closes. Seeking back to the start lets the reader see the whole input.
        char name[] = "/tmp/orx-zip-stdin-XXXXXX";
        fd = ::mkstemp(name);
        ::unlink(name);
        EXPECT_EQ(::write(fd, input.data(), input.size()), ssize_t(input.size()));
        ::lseek(fd, 0, SEEK_SET);
    }
    ~StdinFile() { ::close(fd); }
    int fd = -1;
};

TEST(ReadStdinPassphrase, GivesTheLineOrTheSentence) {
    struct Case { std::string input; std::string passphrase; std::string failure; };
    // CRLF is removed and the second line is ignored, while surrounding spaces are kept. An empty
    // first line is reported the same way as no input at all. kMaxSecretLine + 1 bytes with no
    // line end is already too long.
    const Case cases[] = {
        {"correct horse battery\r\nnext", "correct horse battery", ""},
        {" spaced \n", " spaced ", ""},
        {"\n", "", "Failed: Standard input held no passphrase.\n"},
        {"", "", "Failed: Standard input held no passphrase.\n"},
        {"\r\n", "", "Failed: Standard input held no passphrase.\n"},
        {"\xff\xfe\n", "",
         "Failed: A file could not be read or written: the first line of standard input is not UTF-8 text.\n"},
        {std::string(cli::kMaxSecretLine + 1, 'p'), "",
         "Failed: A file could not be read or written: the first line of standard input is longer than 1 MiB.\n"},
    };
    for (const Case& c : cases) {
        StdinFile in(c.input);
        auto p = cli::read_stdin_passphrase(in.fd);
        if (c.failure.empty()) {
            ASSERT_TRUE(p.has_value()) << p.error().message;
            EXPECT_EQ(p->text(), c.passphrase);
        } else {
            ASSERT_FALSE(p.has_value());
            EXPECT_EQ(cli::failure_line(p.error()), c.failure);
        }
    }
}

TEST(ReadStdinPassphrase, AReadErrorIsAnIoFailure) {
    // Reading from a descriptor that refers to a directory fails with EISDIR, which shows up in
    // the message as "(os error 21)".
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto p = cli::read_stdin_passphrase(fd);
    ::close(fd);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message, "A file could not be read or written: Is a directory (os error 21).");
}

}  // namespace
