/*
 * Runs outside programs and reads the ZIP archives they write. run spawns a command and captures
 * its output in a scratch file. The parsers find the end record, follow any zip64 locator, walk
 * the central directory and resolve zip64 extra fields, then locate and inflate an entry's data.
 * Integer fields are read through get16, so a field past the end throws std::out_of_range.
 */
#include "archive-crypto/support/zipw_peers.hpp"

#include "archive-crypto/support/fs_scratch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <sstream>

// The child inherits this process's environment through posix_spawnp.
extern char** environ;

namespace zipw {

// Each name is tried in the given order against every PATH entry in turn; an empty entry stands
// for the current folder.
std::optional<std::string> find_program(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    for (const auto& n : names) {
        std::stringstream ss(path);
        std::string dir;
        while (std::getline(ss, dir, ':')) {
            std::string p = (dir.empty() ? std::string(".") : dir) + "/" + n;
            if (::access(p.c_str(), X_OK) == 0) return p;
        }
    }
    return std::nullopt;
}

RunResult run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& stdin_file) {
    RunResult r;
    // The output file sits in a scratch folder that is removed when run returns, after its content
    // has been read.
    orx_test::ScratchDir tmp;
    std::string out = tmp / "out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string in = stdin_file.empty() ? "/dev/null" : stdin_file;
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to the same file, so output holds both streams in the order they were
    // written.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // When spawning fails, the output carries the reason and no wait is done.
        r.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return r;
    }
    int st = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto bytes = read_bytes(out);
    r.output.assign(bytes.begin(), bytes.end());
    return r;
}

ByteVec read_bytes(const std::string& p) {
    std::string s = orx_test::read_file(p);
    return ByteVec(s.begin(), s.end());
}

void write_bytes(const std::string& p, const ByteVec& bytes) {
    orx_test::write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::uint16_t get16(const ByteVec& b, std::uint64_t at) {
    // Bounds are checked only here; get32 and get64 are built from get16 calls, so they throw too.
    if (at + 2 > b.size()) throw std::out_of_range("get16");
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t get32(const ByteVec& b, std::uint64_t at) {
    return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
std::uint64_t get64(const ByteVec& b, std::uint64_t at) {
    return get32(b, at) | static_cast<std::uint64_t>(get32(b, at + 4)) << 32;
}

std::vector<std::pair<std::uint16_t, ByteVec>> extras(const ByteVec& area) {
    std::vector<std::pair<std::uint16_t, ByteVec>> out;
    std::size_t i = 0;
    // Each field is a 2-byte ID, a 2-byte size and that many bytes. For example, a 5-byte area
    // holding one empty field leaves i at 4, and the stray fifth byte makes the check below throw.
    while (i + 4 <= area.size()) {
        std::uint16_t id = get16(area, i), n = get16(area, i + 2);
        if (i + 4 + n > area.size()) throw std::out_of_range("extra field cut short");
        out.emplace_back(id, ByteVec(area.begin() + static_cast<long>(i + 4), area.begin() + static_cast<long>(i + 4 + n)));
        i += 4 + n;
    }
    if (i != area.size()) throw std::out_of_range("extra area has stray bytes");
    return out;
}

CentralDirectory central_directory(const ByteVec& zip) {
    CentralDirectory cd;
    if (zip.size() < 22) throw std::out_of_range("too short");
    // The end record is at least 22 bytes, so the search starts at the last place one could begin
    // and moves back past any comment; with a 10-byte comment it is found at size minus 32.
    std::uint64_t e = zip.size() - 22;
    while (get32(zip, e) != 0x06054B50) {
        if (e == 0) throw std::out_of_range("no end record");
        --e;
    }
    cd.end_record = e;
    cd.count = get16(zip, e + 10);
    cd.size = get32(zip, e + 12);
    cd.start = get32(zip, e + 16);
    // A zip64 locator is the 20 bytes right before the end record, and its bytes 8 to 15 give the
    // zip64 record's offset. That record's count, size and start of the central directory replace
    // the 32-bit values.
    if (e >= 20 && get32(zip, e - 20) == 0x07064B50) {
        cd.zip64 = true;
        std::uint64_t rec = get64(zip, e - 20 + 8);
        if (get32(zip, rec) != 0x06064B50) throw std::out_of_range("zip64 end record missing");
        cd.count = get64(zip, rec + 32);
        cd.size = get64(zip, rec + 40);
        cd.start = get64(zip, rec + 48);
    }
    std::uint64_t p = cd.start;
    for (std::uint64_t i = 0; i < cd.count; ++i) {
        if (get32(zip, p) != 0x02014B50) throw std::out_of_range("central header missing");
        CentralEntry c;
        c.made_by = get16(zip, p + 4);
        c.version_needed = get16(zip, p + 6);
        c.flags = get16(zip, p + 8);
        c.method = get16(zip, p + 10);
        c.time = get16(zip, p + 12);
        c.date = get16(zip, p + 14);
        c.crc = get32(zip, p + 16);
        // The 32-bit values are kept beside the resolved ones, so tests can see what the header
        // itself holds.
        c.csize = c.csize32 = get32(zip, p + 20);
        c.usize = c.usize32 = get32(zip, p + 24);
        std::uint16_t n = get16(zip, p + 28), x = get16(zip, p + 30), m = get16(zip, p + 32);
        c.external = get32(zip, p + 38);
        c.offset = c.offset32 = get32(zip, p + 42);
        c.name.assign(zip.begin() + static_cast<long>(p + 46), zip.begin() + static_cast<long>(p + 46 + n));
        c.extra.assign(zip.begin() + static_cast<long>(p + 46 + n), zip.begin() + static_cast<long>(p + 46 + n + x));
        for (auto& [id, d] : extras(c.extra)) {
            if (id != 0x0001) continue;
            std::size_t k = 0;
            // A zip64 extra field holds 64-bit values only for fields saturated at 0xFFFFFFFF, in
            // the order uncompressed size, compressed size, offset; k counts the values already
            // taken.
            if (c.usize32 == 0xFFFFFFFF) c.usize = get64(d, 8 * k++);
            if (c.csize32 == 0xFFFFFFFF) c.csize = get64(d, 8 * k++);
            if (c.offset32 == 0xFFFFFFFF) c.offset = get64(d, 8 * k++);
        }
        cd.entries.push_back(std::move(c));
        // A central header is 46 fixed bytes plus its name, extra and comment.
        p += 46u + n + x + m;
    }
    return cd;
}

std::uint64_t data_offset(const ByteVec& zip, const CentralEntry& e) {
    if (get32(zip, e.offset) != 0x04034B50) throw std::out_of_range("local header missing");
    // Uses the local header's own name and extra lengths, which can differ from the central ones.
    return e.offset + 30 + get16(zip, e.offset + 26) + get16(zip, e.offset + 28);
}

ByteVec local_extra(const ByteVec& zip, const CentralEntry& e) {
    const std::uint64_t n = get16(zip, e.offset + 26), x = get16(zip, e.offset + 28);
    const auto from = zip.begin() + static_cast<long>(e.offset + 30 + n);
    return ByteVec(from, from + static_cast<long>(x));
}

ByteVec inflate_raw(const std::uint8_t* p, std::size_t n) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    ByteVec out;
    std::uint8_t buf[65536];
    z.next_in = const_cast<std::uint8_t*>(p);
    z.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    // Output is taken 64 KiB at a time until inflate reports the end of the stream.
    while (rc != Z_STREAM_END) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw std::runtime_error("corrupt deflate stream");
        }
        // A call that returns Z_OK after using all the input without filling the buffer means the
        // stream needs more than was given.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw std::runtime_error("truncated deflate stream");
        }
    }
    inflateEnd(&z);
    return out;
}

std::uint32_t crc32_of(const ByteVec& b) {
    return static_cast<std::uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size())));
}

}  // namespace zipw
