// A failed close of an extracted file fails the extraction: on network file systems close
// is where a lost write-back shows. This test program's own close() stands in for such a
// file system, failing for files named victim.txt while it is armed.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "../../archive-crypto/src/tar.hpp"
#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/orx1_support.hpp"
#include "archive-crypto/support/zip_builder.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace {

std::atomic<bool> fail_victim_close{false};

bool names_victim(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 && std::string_view(target, static_cast<std::size_t>(n)).ends_with("/victim.txt");
}

}  // namespace

// Closes for real, then reports EIO for an armed victim, as close does after a failed
// write-back.
extern "C" int close(int fd) {
    bool fail = fail_victim_close.load() && names_victim(fd);
    int r = static_cast<int>(::syscall(SYS_close, fd));
    if (r == 0 && fail) {
        errno = EIO;
        return -1;
    }
    return r;
}

namespace {

namespace orx = orx_archive_crypto;
namespace zb = zip_builder;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPass = "a passphrase of some length";

Bytes tar_of_victim() {
    Bytes out;
    orx::io::VectorWriter w(out);
    orx::tar::Writer tw(w);
    const std::string data = "what must reach the disk";
    orx::io::SpanReader r(orx::io::as_bytes(data));
    EXPECT_TRUE(tw.add_folder("docs/", 0));
    EXPECT_TRUE(tw.add_file("docs/victim.txt", data.size(), 0, r));
    EXPECT_TRUE(tw.finish());
    return out;
}

struct Format {
    const char* name;
    std::function<orx::Result<std::uint64_t>(const std::string& dest)> unpack;
};

const std::vector<Format>& formats() {
    static const std::vector<Format> all{
        {"zip",
         [](const std::string& dest) {
             static const Bytes zip = [] {
                 zb::Archive a;
                 a.entries = {zb::folder("docs/"), zb::deflated("docs/victim.txt", "what must reach the disk")};
                 return zb::build(a);
             }();
             orx::Control control;
             orx::Passphrase p{std::string(kPass)};
             return orx::zip::read::unpack(std::make_unique<orx::zip::read::MemorySource>(zip), dest, p, control);
         }},
        {"orx1",
         [](const std::string& dest) {
             static const Bytes file =
                 orx1_test::seal_file(kPass, orx1_test::cheap_header(4096), tar_of_victim());
             orx::Control control;
             orx::io::SpanReader in(file);
             return orx::orx1::unpack(in, dest, orx1_test::pass(kPass), control);
         }},
    };
    return all;
}

TEST(EntryClose, AFailedCloseIsAnIoFailureAndLeavesNothing) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        orx_test::ScratchDir dir;
        fail_victim_close = true;
        auto r = f.unpack(dir / "out");
        fail_victim_close = false;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), orx::Error::Kind::Io) << r.error().display();
        ASSERT_NE(r.error().io_error(), nullptr);
        EXPECT_EQ(r.error().io_error()->os_errno(), EIO);
        EXPECT_TRUE(orx_test::list_names(dir.path()).empty());

        // The same archive extracts when close succeeds: the failure above is the close.
        auto ok = f.unpack(dir / "out");
        ASSERT_TRUE(ok) << ok.error().display();
        EXPECT_EQ(orx_test::read_file(dir / "out/docs/victim.txt"), "what must reach the disk");
    }
}

}  // namespace
