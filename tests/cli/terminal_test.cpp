/*
 * Tests SecretLine::read followed by check, using input from a pipe that a background thread
 * writes into. It also covers a read error, and show_passphrase_once both writing its fixed block
 * and reporting a failed write. The helper read_and_check runs the two calls in order and returns
 * the first error, so each case sees either the line or one error.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "cli/terminal.hpp"

namespace cli = brevane_lib::cli;

namespace {

// A pipe whose write end is fed `input` by a thread (the input may exceed the pipe's
// buffer) and closed afterwards.
class FedPipe {
public:
    explicit FedPipe(std::string input) {
        ::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the input ends
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_ = fds[0];
        // The writing runs on its own thread because input larger than the pipe buffer would block
        // a single-threaded write before anything is read.
        writer_ = std::thread([w = fds[1], in = std::move(input)] {
            std::size_t off = 0;
            while (off < in.size()) {
                ssize_t n = ::write(w, in.data() + off, in.size() - off);
                if (n <= 0) break;  // the reader closed its end early
                off += std::size_t(n);
            }
            ::close(w);
        });
    }
    // The read end is closed before joining the thread. A writer blocked on a full pipe then gets
    // an error and exits, so the join can finish.
    ~FedPipe() {
        ::close(read_);
        writer_.join();
    }
    int fd() const { return read_; }

private:
    int read_ = -1;
    std::thread writer_;
};

// A line read as standard input's is: read, then checked for use as a passphrase.
orx_archive_crypto::IoResult<cli::SecretLine> read_and_check(int fd) {
    auto line = cli::SecretLine::read(fd);
    if (!line) return line;
    // The label passed to check becomes the start of the error text. The error is then wrapped as
    // an I/O failure.
    if (auto usable = line->check("the first line of standard input"); !usable)
        return orx_archive_crypto::error::fail_io(std::move(usable.error()));
    return line;
}

TEST(ReadSecretLine, TakesTheFirstLineWithoutItsEnd) {
    // A line of exactly kMaxSecretLine bytes is accepted, with or without a line end after it. The
    // ending is not counted toward the limit.
    const std::string mib(cli::kMaxSecretLine, 'x');
    struct Case { std::string input; std::string line; };
    // Only one carriage return directly before the line feed is removed. Any other carriage return
    // stays in the text.
    const Case cases[] = {
        {"correct horse\r\n", "correct horse"},
        {"correct horse\n", "correct horse"},
        {"  spaced out  \nsecond line\n", "  spaced out  "},
        {"no line end", "no line end"},
        {"\n", ""},
        {"", ""},
        {"\r\n", ""},
        {"a\r\r\n", "a\r"},       // only one carriage return goes
        {"a\rb\n", "a\rb"},       // an inner one stays
        {"\xc3\xa9t\xc3\xa9\n", "\xc3\xa9t\xc3\xa9"},
        {mib, mib},
        {mib + "\r\n", mib},
        {mib + "\nmore", mib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size() > 64 ? std::to_string(c.input.size()) + " bytes" : c.input);
        FedPipe pipe(c.input);
        auto line = read_and_check(pipe.fd());
        ASSERT_TRUE(line.has_value()) << line.error().display();
        EXPECT_EQ(line->text(), c.line);
    }
}

TEST(ReadSecretLine, RefusesOverlongAndNonUtf8Lines) {
    const std::string mib(cli::kMaxSecretLine, 'x');
    struct Case { std::string input; const char* error; };
    // Going one byte over the limit fails whether or not a line end follows. Three times the limit
    // gives the same message. The lone 0xE9 byte is not valid UTF-8.
    const Case cases[] = {
        {mib + "y", "the first line of standard input is longer than 1 MiB"},
        {mib + "y\n", "the first line of standard input is longer than 1 MiB"},
        {mib + mib + mib, "the first line of standard input is longer than 1 MiB"},
        {"caf\xe9\n", "the first line of standard input is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        FedPipe pipe(c.input);
        auto line = read_and_check(pipe.fd());
        ASSERT_FALSE(line.has_value());
        EXPECT_EQ(line.error().display(), c.error);
    }
}

TEST(ReadSecretLine, ReportsAReadError) {
    // Opening "/" as a directory gives a descriptor whose read fails with EISDIR, and os_errno
    // keeps that error number.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto line = read_and_check(fd);
    ::close(fd);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().os_errno(), EISDIR);
}

TEST(ShowPassphraseOnce, WritesTheWholeBlock) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The whole block is shorter than 4096 bytes, so the single read that follows gets all of it.
    ASSERT_TRUE(cli::show_passphrase_once("alpha-beta-gamma", fds[1]));
    ::close(fds[1]);
    std::string got(4096, '\0');
    got.resize(std::size_t(::read(fds[0], got.data(), got.size())));
    ::close(fds[0]);
    EXPECT_EQ(got,
              "\nPassphrase, shown once:\n\n    alpha-beta-gamma\n\n"
              "Send it another way, not in the same email as the archive.\n"
              "A lost passphrase cannot be recovered.\n\n");
}

TEST(ShowPassphraseOnce, SaysWhenTheBlockWasNotWritten) {
    // Every write to /dev/full fails with ENOSPC, so the block cannot be written.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(cli::show_passphrase_once("alpha-beta-gamma", full));
    ::close(full);
    // Descriptor 987 is taken to be closed, so the write fails.
    EXPECT_FALSE(cli::show_passphrase_once("alpha-beta-gamma", 987));  // not open
}

}  // namespace
