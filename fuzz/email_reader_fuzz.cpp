// Reads arbitrary bytes as a dropped e-mail file through the e-mail store, as the
// desktop program does, then forgets what it saved. Besides memory errors it fails when
// anything is left in the store's temporary folder afterwards, or when a saved
// attachment lies outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/email.hpp"

namespace {

struct Scratch {
    std::string root, mail, temp;
};

// Made once per process and removed at exit; never destroyed before that handler ran.
const Scratch& scratch() {
    static const Scratch* const s = [] {
        char tmpl[] = "/tmp/email-reader-fuzz-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        auto* made = new Scratch{tmpl, std::string(tmpl) + "/input.eml", std::string(tmpl) + "/tmp"};
        if (::mkdir(made->temp.c_str(), 0700) != 0) std::abort();
        return made;
    }();
    static const bool cleanup = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s->root, ignored);
    }) == 0;
    (void)cleanup;
    return *s;
}

void write_input(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) std::abort();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& s = scratch();
    write_input(s.mail, data, size);
    {
        brevane_lib::email::EmailStore store(s.temp);
        // Twice: the second read replaces (deletes) the first one's folder.
        for (int round = 0; round < 2; ++round) {
            auto fill = store.read({s.mail});
            if (!fill) continue;
            (void)fill->body().dump();
            if (fill->archive && !fill->archive->starts_with(s.temp + "/brevane-mail-")) std::abort();
        }
        store.forget();
        if (!std::filesystem::is_empty(s.temp)) {
            std::fprintf(stderr, "left behind in %s\n", s.temp.c_str());
            std::abort();
        }
    }
    return 0;
}
