// An archive that names one path both as a file and as a folder is damaged, whichever of
// the two comes first, in both formats and however many threads extract.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../archive-crypto/src/tar.hpp"
#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/orx1_support.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "archive-crypto/support/zip_builder.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx = orx_archive_crypto;
namespace zb = zip_builder;
using orx::Error;
using orx_test::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::string kPass = "a passphrase of some length";

struct Item {
    std::string name;  // without the trailing "/" of a folder
    bool folder;
    std::size_t size;
};

Bytes orx1_of(const std::vector<Item>& items) {
    namespace tar = orx::tar;
    Bytes s;
    for (const Item& i : items) {
        const std::string data(i.folder ? 0 : i.size, 'x');
        auto h = tar::encode_header(i.folder ? i.name + "/" : i.name, 0644, data.size(), 0, i.folder ? '5' : '0');
        s.insert(s.end(), h.begin(), h.end());
        s.insert(s.end(), data.begin(), data.end());
        s.resize(s.size() + (512 - data.size() % 512) % 512, 0);
    }
    s.resize(s.size() + 1024, 0);
    return orx1_test::seal_file(kPass, orx1_test::cheap_header(4096), s);
}

Bytes zip_of(const std::vector<Item>& items) {
    zb::Archive a;
    for (const Item& i : items)
        a.entries.push_back(i.folder ? zb::folder(i.name + "/") : zb::aes(i.name, std::string(i.size, 'x'), kPass));
    return zb::build(a);
}

orx::Result<std::uint64_t> unpack(bool zip, const Bytes& bytes, const std::string& dest) {
    orx::Control control;
    orx::Passphrase p{std::string(kPass)};
    if (zip) return orx::zip::read::unpack(std::make_unique<orx::zip::read::MemorySource>(bytes), dest, p, control);
    orx::io::SpanReader in(bytes);
    return orx::orx1::unpack(in, dest, p, control);
}

}  // namespace

TEST(NameClash, ANameUsedAsAFileAndAsAFolderIsDamagedWhicheverComesFirst) {
    // Small files first, so that with several threads files are being written (ORX1) and
    // keys derived (ZIP) ahead while the clash is met; a file too large to be written
    // ahead takes the other way.
    std::vector<Item> before;
    for (int i = 0; i < 40; ++i) before.push_back({"pre/" + std::to_string(i), false, 100});
    // The two entries that clash, below `name`: a file there, and a folder there or an
    // entry below it (a folder made for it), in both orders. Archives written without
    // folder entries name a folder only through the files inside it.
    struct Clash {
        const char* what;
        std::vector<Item> (*entries)(const std::string& name, std::size_t size);
    };
    const Clash clashes[] = {
        {"file, then a folder of its name",
         [](const std::string& n, std::size_t s) { return std::vector<Item>{{n, false, s}, {n, true, 0}}; }},
        {"folder, then a file of its name",
         [](const std::string& n, std::size_t s) { return std::vector<Item>{{n, true, 0}, {n, false, s}}; }},
        {"file, then a file below it",
         [](const std::string& n, std::size_t s) { return std::vector<Item>{{n, false, s}, {n + "/b", false, s}}; }},
        {"file, then a file two folders below it",
         [](const std::string& n, std::size_t s) {
             return std::vector<Item>{{n, false, s}, {n + "/b/c", false, s}};
         }},
        {"file, then a folder below it",
         [](const std::string& n, std::size_t s) { return std::vector<Item>{{n, false, s}, {n + "/b", true, 0}}; }},
        {"file below, then a file of its folder's name",
         [](const std::string& n, std::size_t s) { return std::vector<Item>{{n + "/b", false, s}, {n, false, s}}; }},
    };
    for (bool zip : {false, true}) {
        for (std::size_t threads : {1, 4}) {
            orx_test::ParallelSettings parallel(threads);
            for (const char* name : {"d", "deep/er/d"}) {
                for (std::size_t size : {std::size_t{10}, std::size_t{700} * 1024}) {
                    for (const Clash& clash : clashes) {
                        SCOPED_TRACE(std::string(zip ? "zip" : "orx1") + ", " + std::to_string(threads) +
                                     " thread(s), " + name + " of " + std::to_string(size) + " bytes, " + clash.what);
                        std::vector<Item> items = before;
                        for (Item& i : clash.entries(name, size)) items.push_back(std::move(i));
                        ScratchDir t;
                        auto r = unpack(zip, zip ? zip_of(items) : orx1_of(items), t / "out");
                        ASSERT_FALSE(r);
                        EXPECT_EQ(r.error().kind(), Error::Kind::Damaged) << r.error().display();
                        EXPECT_EQ(r.error().text(), "the archive names the same file twice") << r.error().display();
                        EXPECT_TRUE(orx_test::list_names(t.path()).empty());
                    }
                }
            }
        }
    }
}
