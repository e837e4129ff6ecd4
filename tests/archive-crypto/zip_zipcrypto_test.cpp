/*
 * Checks the ZipCrypto primitives against fixed answers, and against archives made by Info-ZIP zip
 * or 7-Zip when either is installed. decrypt_entry finds an entry's data through the central
 * directory and checks the 12-byte encryption header against the check byte that the entry's flags
 * select. It then decrypts the rest in pieces with the same Keys, inflates it when it is deflated,
 * and compares its CRC. The peer test packs a small tree with each peer and runs decrypt_entry on
 * every file entry, once with the right passphrase and once with a nearly right one.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "orx_archive_crypto/zip/zipcrypto.hpp"
#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/zipw_peers.hpp"

namespace orx = orx_archive_crypto;
namespace zc = orx::zip::zipcrypto;
using zipw::ByteVec;

namespace {

TEST(ZipCrypto, KeyScheduleKnownAnswers) {
    EXPECT_EQ(zc::Keys(orx::io::as_bytes("password")).values(),
              (std::array<std::uint32_t, 3>{0xea9b4e4du, 0xba789085u, 0x5ff8707du}));
    // With no passphrase bytes to mix in, the three keys must stay at the scheme's starting
    // values.
    EXPECT_EQ(zc::Keys(orx::io::as_bytes("")).values(),
              (std::array<std::uint32_t, 3>{0x12345678u, 0x23456789u, 0x34567890u}));
}

TEST(ZipCrypto, CheckByteFollowsTheDescriptorFlag) {
    // With the descriptor flag set, the check byte is the high byte of the DOS time (0xAB12 gives
    // 0xAB); without it, it is the top byte of the CRC (0xCD345678 gives 0xCD).
    EXPECT_EQ(zc::check_byte(true, 0xAB12, 0xCD345678), 0xAB);
    EXPECT_EQ(zc::check_byte(false, 0xAB12, 0xCD345678), 0xCD);
}

struct Decrypted {
    bool header_ok = false;
    ByteVec content;  // empty when the header check failed or the data did not inflate
    bool crc_ok = false;
};

Decrypted decrypt_entry(const ByteVec& zip, const zipw::CentralEntry& e, std::string_view pw) {
    Decrypted d;
    std::uint64_t at = zipw::data_offset(zip, e);
    zc::Keys keys(orx::io::as_bytes(pw));
    std::array<std::uint8_t, zc::kHeaderLength> header;
    std::copy_n(zip.begin() + static_cast<long>(at), header.size(), header.begin());
    // Flag bit 3 (value 8) marks an entry written with a data descriptor, and it decides whether
    // the time or the CRC supplies the check byte.
    d.header_ok = zc::open_header(keys, header, zc::check_byte(e.flags & 8, e.time, e.crc));
    if (!d.header_ok) return d;
    // The compressed size includes the 12 header bytes, so the payload runs from 12 bytes past the
    // data offset to the end of csize.
    ByteVec data(zip.begin() + static_cast<long>(at + 12), zip.begin() + static_cast<long>(at + e.csize));
    // Decrypt in uneven pieces: the keys must carry across calls.
    for (std::size_t pos = 0; pos < data.size(); pos += 777)
        keys.decrypt({data.data() + pos, std::min<std::size_t>(777, data.size() - pos)});
    try {
        // Method 8 is deflate; any other method is taken as stored. A failed inflate leaves
        // content empty and crc_ok false.
        d.content = e.method == 8 ? zipw::inflate_raw(data.data(), data.size()) : data;
    } catch (const std::exception&) {
        return d;
    }
    d.crc_ok = zipw::crc32_of(d.content) == e.crc;
    return d;
}

// Archives made by Info-ZIP (descriptor: DOS-time check byte) and 7-Zip (no descriptor:
// CRC check byte) decrypt to the original files.
TEST(ZipCrypto, DecryptsPeerArchives) {
    auto zip = zipw::find_program({"zip"});
    auto sz = zipw::seven_zip();
    if (!zip && !sz) GTEST_SKIP() << "neither zip nor 7-Zip is installed";
    orx_test::ScratchDir t;
    orx_test::make_dir(t / "in");
    orx_test::make_dir(t / "in/sub");
    std::map<std::string, ByteVec> files;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of a fairly ordinary text file\n";
    files["in/text.txt"] = ByteVec(text.begin(), text.end());
    ByteVec noise(5000);
    std::mt19937 rng(7);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    files["in/sub/noise.bin"] = noise;
    files["in/one.txt"] = ByteVec{'x'};
    for (auto& [name, bytes] : files) zipw::write_bytes(t / name, bytes);

    struct Maker {
        std::optional<std::string> program;
        std::vector<std::string> args;
        bool descriptor;  // the check byte this peer is known to use
    };
    const std::string pw = "s3cret pass";
    std::vector<Maker> makers = {
        {zip, {"-q", "-r", "-P", pw, "z.zip", "in"}, true},
        {sz, {"a", "-bd", "-tzip", "-mem=ZipCrypto", "-p" + pw, "s.zip", "in"}, false},
    };
    for (auto& m : makers) {
        if (!m.program) continue;
        SCOPED_TRACE(*m.program);
        std::vector<std::string> argv{*m.program};
        argv.insert(argv.end(), m.args.begin(), m.args.end());
        auto r = zipw::run(argv, t.path());
        ASSERT_EQ(r.status, 0) << r.output;
        // In both command lines, the archive name is the argument just before the input folder.
        auto bytes = zipw::read_bytes(t / m.args[m.args.size() - 2]);
        auto cd = zipw::central_directory(bytes);
        std::size_t checked = 0;
        for (const auto& e : cd.entries) {
            // Folder entries carry no data to check, so only the three files are counted.
            if (e.name.ends_with("/")) continue;
            SCOPED_TRACE(e.name);
            ASSERT_TRUE(files.count(e.name));
            ASSERT_TRUE(e.flags & 1) << "entry not encrypted";
            EXPECT_EQ((e.flags & 8) != 0, m.descriptor);
            auto d = decrypt_entry(bytes, e, pw);
            EXPECT_TRUE(d.header_ok);
            EXPECT_TRUE(d.crc_ok);
            EXPECT_TRUE(d.content == files[e.name]);
            // A wrong passphrase is caught by the check byte, or (1 in 256) by the content.
            auto w = decrypt_entry(bytes, e, "s3cret pasS");
            EXPECT_FALSE(w.header_ok && w.crc_ok);
            ++checked;
        }
        // The count catches a peer that leaves a file out, which the checks inside the loop alone
        // would not notice.
        EXPECT_EQ(checked, files.size());
    }
}

}  // namespace
