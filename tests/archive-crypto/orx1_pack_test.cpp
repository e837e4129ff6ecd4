#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../../archive-crypto/src/orx1_pack_internal.hpp"
#include "../../archive-crypto/src/tar.hpp"
#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/orx1_support.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/parallel.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;
namespace tar = orx_archive_crypto::tar;
using orx::Error;
using orx_test::ScratchDir;
using orx_test::list_names;
using orx_test::make_dir;
using orx_test::snapshot;
using orx_test::write_file;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr const char* kPass = "pw";

// Packs through the writer's own steps behind a chosen header (any costs, fixed salt).
Bytes pack_with(const std::vector<std::string>& inputs, const orx1::Header& header, std::string_view passphrase,
                orx::Control& control, std::optional<Error>* failure = nullptr) {
    auto sealed = orx1::seal_header(orx1_test::pass(passphrase), header);
    EXPECT_TRUE(sealed);
    Bytes out(sealed->block.begin(), sealed->block.end());
    orx::io::VectorWriter sink(out);
    orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, sealed->chunk);
    auto r = orx1::detail::pack_into(inputs, writer, sink, control);
    if (failure != nullptr) {
        if (!r) *failure = std::move(r.error());
    } else {
        EXPECT_TRUE(r) << r.error().display();
    }
    return out;
}

Bytes pack_cheap(const std::vector<std::string>& inputs, std::uint32_t chunk = 100) {
    orx::Control control;
    return pack_with(inputs, orx1_test::cheap_header(chunk), kPass, control);
}

orx::Result<std::uint64_t> unpack_bytes(const Bytes& file, const std::string& dest, std::string_view passphrase,
                                        orx::Control& control) {
    orx::io::SpanReader in(file);
    return orx1::unpack(in, dest, orx1_test::pass(passphrase), control);
}

orx::Result<std::uint64_t> unpack_bytes(const Bytes& file, const std::string& dest) {
    orx::Control control;
    return unpack_bytes(file, dest, kPass, control);
}

Bytes seal_payload(const Bytes& payload, std::uint32_t chunk = 64) {
    return orx1_test::seal_file(kPass, orx1_test::cheap_header(chunk), payload);
}

// Tar building blocks for hostile payloads.
void add_header(Bytes& s, std::string_view name, char type, std::string_view data = {}) {
    auto h = tar::encode_header(name, 0644, data.size(), 0, type);
    s.insert(s.end(), h.begin(), h.end());
    s.insert(s.end(), data.begin(), data.end());
    s.resize(s.size() + (512 - data.size() % 512) % 512, 0);
}
void add_end(Bytes& s) { s.resize(s.size() + 1024, 0); }

Bytes load_fixture(const std::string& name) {
    std::ifstream f(std::string(BREVANE_SOURCE_DIR) + "/tests/fixtures/orx1/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string sha256_hex(const std::string& data) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return orx1_test::to_hex({md, len});
}

mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

}  // namespace

TEST(Orx1Pack, RoundTripKeepsNamesContentsAndTimes) {
    ScratchDir t;
    const std::string n100(100, 'h');
    const std::string n101(101, 'i');
    const std::string split = std::string(99, 's') + "\xc3\xa9" + "t.txt";  // a character across byte 100
    make_dir(t / "in");
    make_dir(t / "in/sub");
    make_dir(t / "in/sub/deeper");
    make_dir(t / "in/empty folder");
    write_file(t / "in/sub/deeper/data.bin", std::string(777, '\x9c'));
    write_file(t / "in/empty", "");
    write_file(t / "in/" + n100, "100");
    write_file(t / "in/" + n101, "101");
    write_file(t / "in/" + split, "split");
    write_file(t / "in/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xce\xb1\xce\xb2.txt", "non-ascii");
    write_file(t / "single.txt", "alone");
    orx_test::set_mtime(t / "in/sub/deeper/data.bin", 1709294400);
    orx_test::set_mtime(t / "in/empty", -1000);  // before 1970: stored as 0

    const Tree before = snapshot(t / "in");
    Bytes file = pack_cheap({t / "in", t / "single.txt"});
    auto n = unpack_bytes(file, t / "out");
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, 777u + 3 + 3 + 5 + 9 + 5);
    Tree after = snapshot(t / "out/in");
    EXPECT_EQ(after, before);
    EXPECT_EQ(orx_test::read_file(t / "out/single.txt"), "alone");
    EXPECT_EQ(orx_test::mtime_of(t / "out/in/sub/deeper/data.bin"), 1709294400);
    EXPECT_EQ(orx_test::mtime_of(t / "out/in/empty"), 0);
    EXPECT_EQ(list_names(t.path()), (std::vector<std::string>{"in", "out", "single.txt"}));
}

TEST(Orx1Pack, EmptyInputsGiveOnlyTheEndOfTheStream) {
    ScratchDir t;
    make_dir(t / "e");
    Bytes none = pack_cheap({}, 2048);
    auto opened = orx1_test::open_file(kPass, none);
    ASSERT_FALSE(opened.error);
    EXPECT_EQ(opened.plaintext, Bytes(1024, 0));
    ASSERT_TRUE(unpack_bytes(none, t / "out"));
    EXPECT_TRUE(list_names(t / "out").empty());

    Bytes folder = pack_cheap({t / "e"}, 4096);
    auto f = orx1_test::open_file(kPass, folder);
    ASSERT_EQ(f.plaintext.size(), 512u + 1024u);
    EXPECT_EQ(std::string(f.plaintext.begin(), f.plaintext.begin() + 3), std::string("e/\0", 3));
}

TEST(Orx1Pack, ReportsPlanEntriesAndProgress) {
    ScratchDir t;
    make_dir(t / "d");
    write_file(t / "d/a", std::string(70000, 'a'));
    write_file(t / "d/b", "bb");
    orx::Control control;
    std::optional<orx::control::Totals> plan;
    std::vector<std::string> entries;
    std::uint64_t last = 0;
    control.plan = [&](const orx::control::Totals& tot) { plan = tot; };
    control.entry = [&](const orx::control::EntryNotice& e) {
        entries.push_back(std::to_string(e.index) + ":" + e.name + ":" + std::to_string(e.size) + (e.is_dir ? "/" : ""));
    };
    control.progress = [&](std::uint64_t d) { last = d; };
    Bytes file = pack_with({t / "d"}, orx1_test::cheap_header(1000), kPass, control);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->entries, 3u);
    EXPECT_EQ(plan->bytes, 70002u);
    EXPECT_EQ(entries, (std::vector<std::string>{"0:d/:0/", "1:d/a:70000", "2:d/b:2"}));
    EXPECT_EQ(control.done, 70002u);
    EXPECT_EQ(last, 70002u);

    orx::Control back;
    std::optional<orx::control::Totals> back_plan;
    entries.clear();
    back.plan = [&](const orx::control::Totals& tot) { back_plan = tot; };
    back.entry = control.entry;
    ASSERT_TRUE(unpack_bytes(file, t / "out", kPass, back));
    ASSERT_TRUE(back_plan);
    EXPECT_FALSE(back_plan->entries);
    EXPECT_FALSE(back_plan->bytes);
    EXPECT_EQ(entries, (std::vector<std::string>{"0:d/:0/", "1:d/a:70000", "2:d/b:2"}));
    EXPECT_EQ(back.done, 70002u);
}

TEST(Orx1Pack, RefusesBadSettingsAndInputsBeforeAnyEntry) {
    ScratchDir t;
    make_dir(t / "d");
    ASSERT_EQ(::symlink("x", (t / "d/link").c_str()), 0);
    write_file(t / "f", "f");
    struct Case { orx1::Orx1Settings settings; std::string pass; std::vector<std::string> inputs; Error::Kind kind; std::string text; std::size_t written; };
    const Case cases[] = {
        {{65536, 2, 4, 1048576}, "pw", {t / "f"}, Error::Kind::InvalidInput,
         "Argon2id costs are below the writer's floor of 65536 KiB and 3 passes (got 65536 KiB, 2 passes)", 0},
        {{65536, 3, 0, 1048576}, "pw", {t / "f"}, Error::Kind::InvalidInput, "Argon2id lanes must be 1 to 16, not 0", 0},
        {{65536, 3, 4, 1048576}, "", {t / "f"}, Error::Kind::InvalidInput, "the passphrase is empty", 0},
        // Counted while the keys are derived: reported after the header, before any entry.
        {{65536, 3, 1, 1048576}, "pw", {t / "f", t / "d"}, Error::Kind::Unsupported,
         "d/link is a symbolic link, which is not archived", orx1::kHeaderBlockBytes},
    };
    for (const Case& c : cases) {
        Bytes out;
        orx::io::VectorWriter w(out);
        orx::Control control;
        auto r = orx1::pack_paths(c.inputs, w, orx1_test::pass(c.pass), c.settings, control);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), c.kind);
        EXPECT_EQ(r.error().text(), c.text);
        EXPECT_EQ(out.size(), c.written);
    }
    // Input problems come from the count, after the header and before any entry.
    orx::Control control;
    int announced = 0;
    control.entry = [&](const orx::control::EntryNotice&) { ++announced; };
    std::optional<Error> failure;
    Bytes out = pack_with({t / "f", t / "d"}, orx1_test::cheap_header(64), kPass, control, &failure);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->display(), "unsupported: d/link is a symbolic link, which is not archived");
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(out.size(), orx1::kHeaderBlockBytes);
}

TEST(Orx1Pack, AFileThatGrowsOrIsCancelledFailsTheArchive) {
    ScratchDir t;
    write_file(t / "f", "12345");
    {
        orx::Control control;
        control.entry = [&](const orx::control::EntryNotice&) { write_file(t / "f", "123456"); };
        std::optional<Error> failure;
        pack_with({t / "f"}, orx1_test::cheap_header(64), kPass, control, &failure);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->display(), "invalid input: a file grew while it was being archived");
    }
    {
        std::atomic<bool> cancel{false};
        orx::Control control;
        control.cancel = &cancel;
        control.entry = [&](const orx::control::EntryNotice&) { cancel = true; };
        std::optional<Error> failure;
        pack_with({t / "f"}, orx1_test::cheap_header(64), kPass, control, &failure);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Error::Kind::Cancelled);
    }
}

// Small files are read on the pool's workers: the archive, and each failure of a file
// changed after the walk measured it, are those of reading one file after the other.
TEST(Orx1Pack, FilesAreReadTheSameWayOnAnyNumberOfThreads) {
    ScratchDir t;
    make_dir(t / "d");
    make_dir(t / "d/sub");
    for (int i = 0; i < 120; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        write_file(t / (std::string(i % 3 ? "d/" : "d/sub/") + name), std::string(static_cast<std::size_t>(i) * 131, 'a' + i % 26));
    }
    write_file(t / "d/large", std::string(600000, 'L'));  // more than a group holds
    Bytes packed[2];
    for (std::size_t threads : {1, 8}) {
        orx::parallel::set_threads(threads);
        packed[threads == 8] = pack_cheap({t / "d"}, 4096);
    }
    EXPECT_TRUE(packed[0] == packed[1]);

    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "invalid input: d/f050 was replaced while it was being archived"},
        {"link", [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); ASSERT_EQ(::symlink("f001", f.c_str()), 0); },
         "i/o error: Too many levels of symbolic links (os error 40)"},
        {"another file",
         [](const std::string& f) {
             write_file(f + ".new", orx_test::read_file(f));
             ASSERT_EQ(::rename((f + ".new").c_str(), f.c_str()), 0);
         },
         "invalid input: d/f050 was replaced while it was being archived"},
        {"grew", [](const std::string& f) { write_file(f, orx_test::read_file(f) + "+"); },
         "invalid input: a file grew while it was being archived"},
        {"shrank", [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 10), 0); },
         "invalid input: a file shrank while it was being archived"},
        {"gone", [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); },
         "i/o error: No such file or directory (os error 2)"},
    };
    for (std::size_t threads : {1, 8}) {
        orx::parallel::set_threads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(threads) + " thread(s)");
            ScratchDir u;
            make_dir(u / "d");
            for (int i = 0; i < 100; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "f%03d", i);
                write_file(u / (std::string("d/") + name), std::string(static_cast<std::size_t>(i) + 20, 'x'));
            }
            // Between the walk's measure and the read: the entry is announced before it is read.
            orx::Control control;
            control.entry = [&](const orx::control::EntryNotice& n) {
                if (n.name == "d/f050") c.change(u / "d/f050");
            };
            std::optional<Error> failure;
            pack_with({u / "d"}, orx1_test::cheap_header(4096), kPass, control, &failure);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->display(), c.error);
        }
    }
    orx::parallel::set_threads(0);
}

TEST(Orx1Pack, PackPathsDrawsAFreshSaltAndPrefix) {
    ScratchDir t;
    write_file(t / "f", "data");
    Bytes a, b;
    orx::io::VectorWriter wa(a), wb(b);
    orx::Control control;
    const orx1::Orx1Settings settings{65536, 3, 1, 1048576};
    ASSERT_TRUE(orx1::pack_paths(std::vector<std::string>{t / "f"}, wa, orx1_test::pass("pw"), settings, control));
    ASSERT_TRUE(orx1::pack_paths(std::vector<std::string>{t / "f"}, wb, orx1_test::pass("pw"), settings, control));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(Bytes(a.begin() + 24, a.begin() + 40), Bytes(b.begin() + 24, b.begin() + 40));  // salt
    EXPECT_NE(Bytes(a.begin() + 40, a.begin() + 47), Bytes(b.begin() + 40, b.begin() + 47));  // nonce prefix
}

// The archives of an independent implementation: unpacked to exactly their documented
// tree, and reproduced byte for byte from that tree with the same salt, prefix and costs.
TEST(Orx1PackFixtures, UnpackToTheDocumentedTreeAndRepackIdentically) {
    ScratchDir t;
    const std::string ub = "tree/photos/2026/\xc3\x9c" "berblick \xe2\x80\x94 r\xc3\xa9sum\xc3\xa9 \xe2\x9c\x93.txt";
    const std::string nn = "tree/docs/" + std::string(120, 'n') + ".txt";
    const Bytes tree_file = load_fixture("tree-small-chunks.orxz");
    auto n = unpack_bytes(tree_file, t / "tree-out", "correct horse battery staple", *std::make_unique<orx::Control>());
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, 100u + 10 + 13 + 5000 + 8);
    struct Want { std::string path; std::string sha; };
    const Want files[] = {
        {"tree/docs/a100.txt", "2816597888e4a0d3a36b82b83316ab32680eb8f00f8cd3b904d681246d285a0e"},
        {nn, "1272a49868c41260330ce643f91dffd1114abc24bf149dfb4ebfb8833bbe5670"},
        {"tree/hello.txt", "853ff93762a06ddbf722c4ebe9ddd66d8f63ddaea97f521c3ecc20da7c976020"},
        {"tree/photos/2026/blob.bin", "b2da5bf27257ba5313024c9ba8c86800cd2f067edeeafa5ce0d9d9d83edcc8a1"},
        {ub, "b8fb07e729d2c238732229327c1b0669dcb8a15705340409cbbed2a6995898e2"},
    };
    std::vector<std::string> want_paths = {"tree/", "tree/docs/", "tree/docs/empty folder/", "tree/photos/",
                                           "tree/photos/2026/"};
    for (const Want& w : files) want_paths.push_back(w.path);
    std::sort(want_paths.begin(), want_paths.end());
    std::vector<std::string> got_paths;
    for (const auto& [p, content] : snapshot(t / "tree-out")) got_paths.push_back(p);
    EXPECT_EQ(got_paths, want_paths);
    for (const Want& w : files) {
        EXPECT_EQ(sha256_hex(orx_test::read_file(t / "tree-out/" + w.path)), w.sha) << w.path;
        EXPECT_EQ(orx_test::mtime_of(t / "tree-out/" + w.path),
                  w.path.ends_with("blob.bin") ? 946684799 : 1709294400)
            << w.path;
    }
    EXPECT_EQ(mode_of(t / "tree-out/tree/hello.txt"), 0666u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());

    // Folders get no time from the archive: give them the documented one, then repack.
    for (const char* d : {"tree", "tree/docs", "tree/docs/empty folder", "tree/photos", "tree/photos/2026"})
        orx_test::set_mtime(t / "tree-out/" + d, 1709294400);
    auto header_of = [](const Bytes& f) {
        return *orx1::Header::decode(std::span<const std::uint8_t, 47>(f.data(), 47));
    };
    orx::Control control;
    const std::string pass = "correct horse battery staple";
    EXPECT_TRUE(pack_with({t / "tree-out/tree"}, header_of(tree_file), pass, control) == tree_file);

    const Bytes empty_file = load_fixture("empty-payload.orxz");
    EXPECT_TRUE(pack_with({}, header_of(empty_file), pass, control) == empty_file);
    ASSERT_TRUE(unpack_bytes(empty_file, t / "empty-out", pass, control));
    EXPECT_TRUE(list_names(t / "empty-out").empty());

    const Bytes hello_file = load_fixture("hello-default-settings.orxz");
    EXPECT_TRUE(pack_with({t / "tree-out/tree/hello.txt"}, header_of(hello_file), pass, control) == hello_file);
    ASSERT_TRUE(unpack_bytes(hello_file, t / "hello-out", pass, control));
    EXPECT_EQ(snapshot(t / "hello-out"), (Tree{{"hello.txt", orx_test::read_file(t / "tree-out/tree/hello.txt")}}));
}

TEST(Orx1Unpack, HostilePayloadsAreRefusedAndLeaveNothing) {
    struct Case {
        std::string what;
        Bytes file;
        std::optional<std::string> error;  // display text; none: accepted
        Tree tree;                         // when accepted
    };
    std::vector<Case> cases;
    const std::pair<char, const char*> refused[] = {
        {'1', "Link"}, {'2', "Symlink"}, {'3', "Char"}, {'4', "Block"}, {'6', "Fifo"},
        {'S', "GNUSparse"}, {'g', "XGlobalHeader"}, {'X', "__Nonexhaustive(88)"}, {'V', "__Nonexhaustive(86)"},
    };
    for (auto [type, name] : refused) {
        Bytes s;
        add_header(s, "ok.txt", '0', "fine");
        add_header(s, "entry", type);
        add_end(s);
        cases.push_back({name, seal_payload(s),
                         std::string("unsupported: a tar entry of type ") + name + " is not unpacked", {}});
    }
    {
        // Without the magic an 'L' header is an entry of its own, judged by its name first.
        Bytes s;
        auto h = tar::encode_header("././@LongLink", 0644, 0, 0, 'L');
        std::fill(h.begin() + 257, h.begin() + 265, 0);
        std::memset(h.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (auto b : h) sum += b;
        std::snprintf(reinterpret_cast<char*>(h.data() + 148), 8, "%07o", sum);
        s.insert(s.end(), h.begin(), h.end());
        add_end(s);
        cases.push_back({"L without magic", seal_payload(s),
                         "the file is damaged or incomplete: an entry name is unsafe to write to disk", {}});
        Bytes k;
        h = tar::encode_header("k", 0644, 0, 0, 'K');
        std::fill(h.begin() + 257, h.begin() + 265, 0);
        std::memset(h.data() + 148, ' ', 8);
        sum = 0;
        for (auto b : h) sum += b;
        std::snprintf(reinterpret_cast<char*>(h.data() + 148), 8, "%07o", sum);
        k.insert(k.end(), h.begin(), h.end());
        add_end(k);
        cases.push_back({"K without magic", seal_payload(k), "unsupported: a tar entry of type GNULongLink is not unpacked", {}});
    }
    {
        Bytes s;
        add_header(s, "a/b", '0', "in a");
        add_header(s, "a/", '5');
        add_end(s);
        cases.push_back({"file before its folder", seal_payload(s), {}, {{"a/", ""}, {"a/b", "in a"}}});
    }
    const std::pair<const char*, const char*> bad_names[] = {
        {"../x", "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
        {"a/../../x", "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
        {"/etc/x", "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
        {"a//b", "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
        {"aux.c", "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
        {"a\\b", "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
        {"n\xff", "the file is damaged or incomplete: an entry name is not UTF-8"},
    };
    for (auto [name, text] : bad_names) {
        Bytes s;
        add_header(s, "first", '0', "1");
        add_header(s, name, '0', "x");
        add_end(s);
        cases.push_back({name, seal_payload(s), text, {}});
    }
    {
        Bytes s;
        add_header(s, "same", '0', "1");
        add_header(s, "same", '0', "2");
        add_end(s);
        cases.push_back({"same file twice", seal_payload(s),
                         "the file is damaged or incomplete: the archive names the same file twice", {}});
        Bytes o;
        add_header(o, "d/", '5');
        add_header(o, "d", '0', "file over folder");
        add_end(o);
        cases.push_back({"file over folder", seal_payload(o),
                         "the file is damaged or incomplete: the archive names the same file twice", {}});
        Bytes u;
        add_header(u, "f", '0', "file");
        add_header(u, "f/sub/", '5');
        add_end(u);
        cases.push_back({"folder under a file", seal_payload(u),
                         "the file is damaged or incomplete: the archive names the same file twice", {}});
    }
    {
        Bytes s;
        add_header(s, "a", '0', "no end blocks");
        cases.push_back({"no zero blocks", seal_payload(s), {}, {{"a", "no end blocks"}}});
        Bytes j = s;
        add_end(j);
        j.insert(j.end(), 3000, 0x77);  // authenticated junk after the tar end
        cases.push_back({"junk inside the payload", seal_payload(j), {}, {{"a", "no end blocks"}}});
        Bytes appended = seal_payload(j);
        appended.push_back(0);
        cases.push_back({"a byte after the final chunk", appended,
                         "the file is damaged or incomplete: a chunk failed authentication", {}});
        Bytes cut = seal_payload(j);
        cut.resize(cut.size() - orx1_test::records_of(j.size(), 64).back().length);
        cases.push_back({"final chunk dropped", cut,
                         "the file is damaged or incomplete: the file is cut short after a chunk boundary", {}});
    }
    {
        Bytes s;
        auto h = tar::encode_header("././@LongLink", 0644, (1 << 20) + 1, 0, 'L');
        s.insert(s.end(), h.begin(), h.end());
        s.resize(s.size() + (1 << 20) + 512, 'n');
        cases.push_back({"oversized long name", seal_payload(s, 65536),
                         "i/o error: malformed tar: an extension record is larger than 1 MiB", {}});
        Bytes c;
        add_header(c, "a", '0', "x");
        c[148] ^= 1;
        cases.push_back({"bad checksum", seal_payload(c), "i/o error: malformed tar: a header fails its checksum", {}});
    }

    {
        // Many small files are written side by side: the outcome, and which failure is
        // reported, must still be those of one file after the other.
        Bytes many;
        Tree tree;
        for (const char* folder : {"p/", "q/r/", ""}) {
            for (int i = 0; i < 150; ++i) {
                const std::string name = folder + std::to_string(i);
                add_header(many, name, '0', std::string(static_cast<std::size_t>(i) * 97, 'm'));
            }
        }
        for (const char* folder : {"p/", "q/", "q/r/"}) tree.push_back({folder, ""});
        for (const char* folder : {"p/", "q/r/", ""})
            for (int i = 0; i < 150; ++i)
                tree.push_back({folder + std::to_string(i), std::string(static_cast<std::size_t>(i) * 97, 'm')});
        std::sort(tree.begin(), tree.end());
        Bytes ok = many;
        add_end(ok);
        cases.push_back({"many files", seal_payload(ok, 4096), {}, tree});
        const std::pair<std::vector<std::pair<const char*, char>>, const char*> conflicts[] = {
            {{{"x", '0'}, {"x/y", '0'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"x", '0'}, {"x/y/", '5'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"x", '0'}, {"x/", '5'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"d/x/y", '0'}, {"d/x", '0'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"p/7", '0'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"p/7/z", '0'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"q", '0'}}, "the file is damaged or incomplete: the archive names the same file twice"},
            {{{"ok", '0'}, {"../escape", '0'}}, "the file is damaged or incomplete: an entry name is unsafe to write to disk"},
            {{{"ok", '0'}, {"link", '2'}}, "unsupported: a tar entry of type Symlink is not unpacked"},
        };
        for (const auto& [entries, text] : conflicts) {
            Bytes c = many;
            std::string what = "many files, then";
            for (auto [name, type] : entries) {
                add_header(c, name, type, type == '0' ? "data" : "");
                what += std::string(" ") + name;
            }
            add_end(c);
            cases.push_back({what, seal_payload(c, 4096), text, {}});
        }
    }

    for (std::size_t threads : {1, 8}) {
        orx::parallel::set_threads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + " on " + std::to_string(threads) + " thread(s)");
            ScratchDir t;
            auto r = unpack_bytes(c.file, t / "out");
            if (c.error) {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().display().substr(0, c.error->size()), *c.error);
                EXPECT_TRUE(list_names(t.path()).empty());
            } else {
                ASSERT_TRUE(r) << r.error().display();
                EXPECT_EQ(snapshot(t / "out"), c.tree);
                EXPECT_EQ(list_names(t.path()), std::vector<std::string>{"out"});
            }
        }
    }
    orx::parallel::set_threads(0);
}

TEST(Orx1Unpack, WrongPassphraseCancellationAndTakenDestinationLeaveNothing) {
    ScratchDir t;
    write_file(t / "big", std::string(300000, 'b'));
    Bytes file = pack_cheap({t / "big"}, 4096);
    {
        orx::Control control;
        auto r = unpack_bytes(file, t / "out", "not it", control);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::WrongPassphrase);
    }
    {
        std::atomic<bool> cancel{false};
        orx::Control control;
        control.cancel = &cancel;
        control.progress = [&](std::uint64_t done) {
            if (done >= 65536) cancel = true;
        };
        auto r = unpack_bytes(file, t / "out", kPass, control);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
        // Stopped within one block of the threshold (blocks here are at most one 4 KiB chunk).
        EXPECT_GE(control.done, 65536u);
        EXPECT_LT(control.done, 65536u + 4096u);
    }
    {
        orx::Control control;
        Bytes junk = {'P', 'K', 3, 4};
        auto r = unpack_bytes(junk, t / "out", kPass, control);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "unsupported: not a ORX1 file");
    }
    EXPECT_EQ(list_names(t.path()), std::vector<std::string>{"big"});
    make_dir(t / "out");
    auto taken = unpack_bytes(file, t / "out");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), t / "out already exists");
    EXPECT_EQ(list_names(t.path()), (std::vector<std::string>{"big", "out"}));
}

namespace {

// The files in the folder `name` below the folder open at `root`; -1 when it cannot be read.
int files_in(int root, const char* name) {
    const int fd = ::openat(root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return -1;
    }
    int n = 0;
    while (const dirent* e = ::readdir(dir)) n += e->d_type == DT_REG;
    ::closedir(dir);
    return n;
}

}  // namespace

// On several threads an extraction writes small files on workers while the archive's thread
// reads on. A folder that thread makes when no descriptor is left for it is made again once
// every file taken ahead has been written, when the workers hold none: the folder of a file
// as much as a folder entry.
TEST(Orx1Unpack, AFolderThatFindsNoDescriptorIsMadeAgainOnceTheFilesAheadAreWritten) {
#ifndef BREVANE_TEST_HOOKS
    GTEST_SKIP() << "needs the seams of a test build (BREVANE_TEST_HOOKS)";
#else
    constexpr int kFiles = 100;  // more than one group of files ahead
    struct Case {
        const char* what;
        std::string entry;  // after the files of "a"
        char type;
        std::string folder;  // the folder the archive's thread opens for it
    };
    const Case cases[] = {
        {"the folder of a file", "c/x", '0', "c"},
        {"a folder entry", "x/d/", '5', "x"},
    };
    orx_test::ParallelSettings settings(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes payload;
        for (int i = 0; i < kFiles; ++i) add_header(payload, "a/f" + std::to_string(i), '0', "file " + std::to_string(i));
        add_header(payload, c.entry, c.type, c.type == '0' ? "last" : "");
        add_end(payload);
        // The first time the folder is opened there is no descriptor left. How many files of
        // "a" are on disk then, and when it is opened again.
        std::atomic<int> opened{0}, first_written{-1}, again_written{-1};
        orx::staging::test_seam::open_folder_fails = [&](int root, const std::string& relative) {
            if (relative != c.folder) return 0;
            const int time = opened.fetch_add(1);
            if (time == 1) again_written = files_in(root, "a");
            if (time != 0) return 0;
            first_written = files_in(root, "a");
            return EMFILE;
        };
        ScratchDir t;
        auto r = unpack_bytes(seal_payload(payload, 4096), t / "out");
        orx::staging::test_seam::open_folder_fails = nullptr;
        if (!r) {
            ADD_FAILURE() << "the extraction failed: " << r.error().display();
            continue;
        }
        EXPECT_LT(first_written, kFiles) << "files of a/ written when no descriptor was left";
        EXPECT_EQ(again_written, kFiles) << "files of a/ written when the folder was made again";
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(orx_test::read_file(t / ("out/a/f" + std::to_string(i))), "file " + std::to_string(i));
        if (c.type == '0')
            EXPECT_EQ(orx_test::read_file(t / "out/c/x"), "last");
        else
            EXPECT_EQ(list_names(t / "out/x"), std::vector<std::string>{"d"});
    }
#endif
}
