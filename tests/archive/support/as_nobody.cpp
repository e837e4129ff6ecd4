/*
 * Runs a callback in a forked child whose groups and user ids are switched to kNobody, and sends
 * the string it returns back through a pipe. The parent reads the pipe to end of file, then reaps
 * the child and turns its exit status into the result.
 */
#include "archive/support/as_nobody.hpp"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevane_test {

std::optional<std::string> as_nobody(const std::function<std::string()>& work) {
    if (::geteuid() != 0) return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(fds[0]);
        int status = 2;
        // The group changes must come before setresuid, because once the user id leaves root they
        // would be refused.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0 && ::chdir("/") == 0) {
            std::string out = work();
            status = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 3;
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // Exit 2 means the switch failed and 3 means a short write. A child killed by a signal also
    // gives nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    if (WEXITSTATUS(status) != 0) return "the child could not report";
    return out;
}

}  // namespace brevane_test
