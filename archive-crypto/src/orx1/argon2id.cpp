// Argon2id (RFC 9106) over BLAKE2b (RFC 7693). Words are read and written little-endian, so
// the output is the same bytes on every host.
#include "orx1/argon2id.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "orx_archive_crypto/parallel.hpp"

namespace orx_archive_crypto::orx1 {

namespace {

constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kType = 2;  // Argon2id
constexpr std::uint32_t kSlices = 4;
constexpr std::uint32_t kMaxLanes = 0xFFFFFF;
constexpr std::size_t kBlockBytes = 1024;
constexpr std::size_t kBlockWords = kBlockBytes / 8;
constexpr std::size_t kHashBytes = 64;  // BLAKE2b's longest output: the initial hash

bool stopped(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
    return w;
}

void store64(std::uint8_t* p, std::uint64_t w) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

[[gnu::always_inline]] inline std::uint64_t rotr(std::uint64_t w, unsigned c) { return (w >> c) | (w << (64 - c)); }

// ---- BLAKE2b, unkeyed, 1 to 64 bytes of output ----

constexpr std::array<std::uint64_t, 8> kIv = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                              0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                              0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

class Blake2b {
public:
    explicit Blake2b(std::size_t out_bytes) : out_bytes_(out_bytes) {
        h_ = kIv;
        h_[0] ^= 0x01010000u ^ out_bytes;
    }
    Blake2b(const Blake2b&) = delete;
    Blake2b& operator=(const Blake2b&) = delete;
    ~Blake2b() {
        io::wipe(h_.data(), sizeof h_);
        io::wipe(buf_.data(), buf_.size());
    }

    Blake2b& update(io::ConstBytes data) {
        for (std::uint8_t b : data) {
            // A full buffer is compressed only once more data follows: the last block is
            // compressed by `finish`, with the final flag.
            if (fill_ == buf_.size()) {
                count_ += buf_.size();
                compress(false);
                fill_ = 0;
            }
            buf_[fill_++] = b;
        }
        return *this;
    }
    Blake2b& update(const std::array<std::uint8_t, 4>& word) { return update(io::ConstBytes(word)); }

    void finish(std::uint8_t* out) {
        count_ += fill_;
        std::memset(buf_.data() + fill_, 0, buf_.size() - fill_);
        compress(true);
        std::uint8_t bytes[64];
        for (std::size_t i = 0; i < 8; ++i) store64(bytes + 8 * i, h_[i]);
        std::memcpy(out, bytes, out_bytes_);
        io::wipe(bytes, sizeof bytes);
    }

private:
    static void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
        v[a] = v[a] + v[b] + x;
        v[d] = rotr(v[d] ^ v[a], 32);
        v[c] = v[c] + v[d];
        v[b] = rotr(v[b] ^ v[c], 24);
        v[a] = v[a] + v[b] + y;
        v[d] = rotr(v[d] ^ v[a], 16);
        v[c] = v[c] + v[d];
        v[b] = rotr(v[b] ^ v[c], 63);
    }

    void compress(bool last) {
        std::uint64_t m[16];
        std::uint64_t v[16];
        for (int i = 0; i < 16; ++i) m[i] = load64(buf_.data() + 8 * i);
        for (int i = 0; i < 8; ++i) {
            v[i] = h_[i];
            v[i + 8] = kIv[i];
        }
        v[12] ^= count_;  // the counter's high word stays 0: inputs here are far below 2^64 bytes
        if (last) v[14] = ~v[14];
        for (const auto& s : kSigma) {
            mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
            mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
            mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
            mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
            mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
            mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
            mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
            mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
        }
        for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
        io::wipe(m, sizeof m);
        io::wipe(v, sizeof v);
    }

    std::array<std::uint64_t, 8> h_{};
    std::array<std::uint8_t, 128> buf_{};
    std::size_t fill_ = 0;
    std::uint64_t count_ = 0;
    std::size_t out_bytes_;
};

// H' of the RFC: any output length, from BLAKE2b over LE32(length) || in.
void hash_long(std::span<std::uint8_t> out, io::ConstBytes in) {
    const auto length = le32(static_cast<std::uint32_t>(out.size()));
    if (out.size() <= kHashBytes) {
        Blake2b(out.size()).update(length).update(in).finish(out.data());
        return;
    }
    std::uint8_t v[kHashBytes];
    Blake2b(kHashBytes).update(length).update(in).finish(v);
    std::size_t done = 0;
    for (;;) {
        std::memcpy(out.data() + done, v, kHashBytes / 2);
        done += kHashBytes / 2;
        const std::size_t left = out.size() - done;
        if (left <= kHashBytes) {
            Blake2b(left).update(io::ConstBytes(v)).finish(out.data() + done);
            break;
        }
        Blake2b(kHashBytes).update(io::ConstBytes(v)).finish(v);
    }
    io::wipe(v, sizeof v);
}

// ---- The block memory ----

struct Block {
    std::uint64_t v[kBlockWords];
};

void load_block(Block& b, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kBlockWords; ++i) b.v[i] = load64(bytes + 8 * i);
}

// The block function is the whole cost of a derivation: its helpers must not stay calls.
[[gnu::always_inline]] inline std::uint64_t bla_mka(std::uint64_t x, std::uint64_t y) {
    const std::uint64_t low = 0xFFFFFFFFu;
    return x + y + 2 * ((x & low) * (y & low));
}

[[gnu::always_inline]] inline void gb(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
    a = bla_mka(a, b);
    d = rotr(d ^ a, 32);
    c = bla_mka(c, d);
    b = rotr(b ^ c, 24);
    a = bla_mka(a, b);
    d = rotr(d ^ a, 16);
    c = bla_mka(c, d);
    b = rotr(b ^ c, 63);
}

// The permutation P over sixteen words, taken as eight pairs `Stride` words apart: the
// rows of a block are pairs side by side, its columns pairs 16 words apart.
template <std::size_t Stride>
[[gnu::always_inline]] inline void permute(std::uint64_t* w) {
    auto v = [w](std::size_t k) -> std::uint64_t& { return w[(k / 2) * Stride + k % 2]; };
    gb(v(0), v(4), v(8), v(12));
    gb(v(1), v(5), v(9), v(13));
    gb(v(2), v(6), v(10), v(14));
    gb(v(3), v(7), v(11), v(15));
    gb(v(0), v(5), v(10), v(15));
    gb(v(1), v(6), v(11), v(12));
    gb(v(2), v(7), v(8), v(13));
    gb(v(3), v(4), v(9), v(14));
}

// The compression G: next = G(prev, ref), or next ^= G(prev, ref) on the passes after the
// first. `ref` may be `next`.
void fill_block(const Block& prev, const Block& ref, Block& next, bool xor_into_next) {
    Block r;
    Block keep;
    for (std::size_t i = 0; i < kBlockWords; ++i) r.v[i] = prev.v[i] ^ ref.v[i];
    for (std::size_t i = 0; i < kBlockWords; ++i) keep.v[i] = xor_into_next ? r.v[i] ^ next.v[i] : r.v[i];
    for (std::size_t i = 0; i < 8; ++i) permute<2>(r.v + 16 * i);   // rows
    for (std::size_t i = 0; i < 8; ++i) permute<16>(r.v + 2 * i);  // columns
    for (std::size_t i = 0; i < kBlockWords; ++i) next.v[i] = keep.v[i] ^ r.v[i];
}

class Memory {
public:
    explicit Memory(const Argon2Costs& costs)
        : lanes_(costs.lanes),
          passes_(costs.passes),
          segment_(costs.memory_kib / (kSlices * costs.lanes)),
          lane_length_(segment_ * kSlices),
          blocks_(lane_length_ * lanes_),
          mem_(new (std::nothrow) Block[blocks_]),
          written_(new (std::nothrow) std::uint32_t[lanes_]()) {}
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    // A way out that did not wipe (none past the allocation does) still leaves nothing.
    ~Memory() {
        parallel::Tasks here(1);
        wipe(here);
    }

    // Overwrites what the lanes wrote, each lane's part as a job of `tasks`: a gigabyte takes
    // a few hundred milliseconds on one thread. Only the blocks each lane has written: the
    // rest was never touched, and wiping it would first map it in (up to a whole slice of
    // the memory when a cancel comes early in the first pass).
    void wipe(parallel::Tasks& tasks) {
        if (!allocated()) return;
        std::vector<std::uint64_t> tickets;
        for (std::uint32_t lane = 1; lane < lanes_; ++lane) {
            if (written_[lane] == 0) continue;
            tickets.push_back(tasks.submit([this, lane] { wipe_lane(lane); }));
        }
        wipe_lane(0);
        for (std::uint64_t t : tickets) tasks.wait(t);
    }

    bool allocated() const { return mem_ != nullptr && written_ != nullptr; }
    std::uint32_t lanes() const { return lanes_; }
    std::uint32_t lane_length() const { return lane_length_; }
    Block& at(std::uint32_t lane, std::uint32_t column) {
        return mem_[static_cast<std::size_t>(lane) * lane_length_ + column];
    }
    // `lane` holds data in its first `columns` blocks. Each lane's count is kept by the one
    // job that fills it, and read once every job has been waited for.
    void written(std::uint32_t lane, std::uint32_t columns) { written_[lane] = std::max(written_[lane], columns); }

    // One lane's segment of one slice; left unfinished once `cancel` is seen set.
    void fill_segment(std::uint32_t pass, std::uint32_t slice, std::uint32_t lane, const std::atomic<bool>* cancel) {
        const bool independent = pass == 0 && slice < kSlices / 2;
        Block input{};
        Block address{};
        const Block zero{};
        if (independent) {
            const std::uint64_t fields[] = {pass, lane, slice, blocks_, passes_, kType};
            std::copy(std::begin(fields), std::end(fields), input.v);
        }
        auto next_addresses = [&] {
            ++input.v[6];
            fill_block(zero, input, address, false);
            fill_block(zero, address, address, false);
        };
        std::uint32_t first = 0;
        if (pass == 0 && slice == 0) {
            first = 2;  // the first two blocks of each lane come from the initial hash
            if (independent) next_addresses();
        }
        std::uint32_t column = slice * segment_ + first;
        std::uint32_t counted = first;  // blocks of this segment already in the count
        auto count = [&](std::uint32_t upto) {
            if (upto != counted) test_seam::blocks_filled.fetch_add(upto - counted, std::memory_order_relaxed);
            counted = upto;
        };
        for (std::uint32_t i = first; i < segment_; ++i, ++column) {
            if ((i - first) % kBlocksPerCancelCheck == 0) {
                count(i);
                if (stopped(cancel)) {
                    written(lane, column);
                    return;
                }
            }
            const std::uint32_t prev = column == 0 ? lane_length_ - 1 : column - 1;
            std::uint64_t random;
            if (independent) {
                if (i % kBlockWords == 0) next_addresses();
                random = address.v[i % kBlockWords];
            } else {
                random = at(lane, prev).v[0];
            }
            std::uint32_t ref_lane = static_cast<std::uint32_t>((random >> 32) % lanes_);
            if (pass == 0 && slice == 0) ref_lane = lane;
            const std::uint32_t ref_column =
                reference_column(pass, slice, i, static_cast<std::uint32_t>(random), ref_lane == lane);
            fill_block(at(lane, prev), at(ref_lane, ref_column), at(lane, column), pass != 0);
        }
        count(segment_);
        written(lane, column);
    }

private:
    std::uint32_t reference_column(std::uint32_t pass, std::uint32_t slice, std::uint32_t index, std::uint32_t j1,
                                   bool same_lane) const {
        // The blocks this one may refer to: everything finished so far, less the previous
        // block (it is the other input), and less the current segment of another lane.
        std::uint32_t area;
        const std::uint32_t done = pass == 0 ? slice * segment_ : lane_length_ - segment_;
        if (same_lane)
            area = done + index - 1;
        else
            area = done - (index == 0 ? 1 : 0);
        std::uint64_t x = j1;
        x = (x * x) >> 32;
        const std::uint64_t relative = area - 1 - ((area * x) >> 32);
        const std::uint32_t start = pass == 0 || slice == kSlices - 1 ? 0 : (slice + 1) * segment_;
        return static_cast<std::uint32_t>((start + relative) % lane_length_);
    }

    std::uint32_t lanes_;
    std::uint32_t passes_;
    std::uint32_t segment_;
    std::uint32_t lane_length_;
    std::size_t blocks_;
    std::unique_ptr<Block[]> mem_;
    std::unique_ptr<std::uint32_t[]> written_;  // per lane: how many of its first blocks hold data

    void wipe_lane(std::uint32_t lane) {
        if (written_[lane] == 0) return;
        io::wipe(&at(lane, 0), written_[lane] * sizeof(Block));
        written_[lane] = 0;
    }
};

// Each slice: lane 0 on the caller's thread, the others on the pool at the same time.
// False when cancelled: then every lane has left its segment and none runs any more.
bool fill_memory(Memory& memory, std::uint32_t passes, parallel::Tasks& tasks, const std::atomic<bool>* cancel) {
    std::vector<std::uint64_t> tickets;
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        for (std::uint32_t slice = 0; slice < kSlices; ++slice) {
            tickets.clear();
            for (std::uint32_t lane = 1; lane < memory.lanes(); ++lane) {
                tickets.push_back(tasks.submit(
                    [&memory, pass, slice, lane, cancel] { memory.fill_segment(pass, slice, lane, cancel); }));
            }
            memory.fill_segment(pass, slice, 0, cancel);
            for (std::uint64_t t : tickets) tasks.wait(t);
            // A lane that saw the flag set has left its segment unfinished. The flag is never
            // cleared, and waiting for the lanes orders their looks before this one, so this
            // sees it set too.
            if (stopped(cancel)) return false;
        }
    }
    return true;
}

std::optional<std::string> refusal(io::ConstBytes password, io::ConstBytes salt, const Argon2Costs& c,
                                   std::size_t out_bytes) {
    if (c.lanes < 1 || c.lanes > kMaxLanes)
        return "lanes must be 1 to " + std::to_string(kMaxLanes) + ", not " + std::to_string(c.lanes);
    if (c.passes < 1) return "passes must be at least 1";
    if (c.memory_kib / 8 < c.lanes)
        return "memory must be at least 8 KiB per lane, not " + std::to_string(c.memory_kib);
    if (out_bytes < 4 || out_bytes > std::numeric_limits<std::uint32_t>::max())
        return "output must be 4 bytes or more, not " + std::to_string(out_bytes);
    if (salt.size() < 8 || salt.size() > std::numeric_limits<std::uint32_t>::max())
        return "salt must be 8 bytes or more, not " + std::to_string(salt.size());
    if (password.size() > std::numeric_limits<std::uint32_t>::max()) return "password is too long";
    return std::nullopt;
}

}  // namespace

Result<void> argon2id(io::ConstBytes password, io::ConstBytes salt, const Argon2Costs& costs,
                      std::span<std::uint8_t> out, const std::atomic<bool>* cancel) {
    if (auto problem = refusal(password, salt, costs, out.size()))
        return error::fail(Error::unsupported("Argon2id parameters: " + *problem));
    if (stopped(cancel)) return error::fail(Error::cancelled());

    Memory memory(costs);
    if (!memory.allocated())
        return error::fail(Error::unsupported("Argon2id: the " + std::to_string(costs.memory_kib) +
                                              " KiB it needs could not be allocated"));

    // Initial hash, then the first two blocks of every lane.
    std::uint8_t seed[kHashBytes + 8];
    {
        Blake2b h0(kHashBytes);
        h0.update(le32(costs.lanes))
            .update(le32(static_cast<std::uint32_t>(out.size())))
            .update(le32(costs.memory_kib))
            .update(le32(costs.passes))
            .update(le32(kVersion))
            .update(le32(kType))
            .update(le32(static_cast<std::uint32_t>(password.size())))
            .update(password)
            .update(le32(static_cast<std::uint32_t>(salt.size())))
            .update(salt)
            .update(le32(0))   // no secret key
            .update(le32(0));  // no associated data
        h0.finish(seed);
    }
    std::uint8_t bytes[kBlockBytes];
    for (std::uint32_t lane = 0; lane < costs.lanes; ++lane) {
        memory.written(lane, 2);
        for (std::uint32_t column = 0; column < 2; ++column) {
            const auto c = le32(column);
            const auto l = le32(lane);
            std::memcpy(seed + kHashBytes, c.data(), 4);
            std::memcpy(seed + kHashBytes + 4, l.data(), 4);
            hash_long(bytes, seed);
            load_block(memory.at(lane, column), bytes);
        }
    }
    io::wipe(seed, sizeof seed);
    io::wipe(bytes, sizeof bytes);

    parallel::Tasks tasks(parallel::threads());
    if (!fill_memory(memory, costs.passes, tasks, cancel)) {
        memory.wipe(tasks);
        return error::fail(Error::cancelled());
    }

    // The last block of every lane, xor-ed together, hashed to the output length.
    Block last = memory.at(0, memory.lane_length() - 1);
    for (std::uint32_t lane = 1; lane < costs.lanes; ++lane) {
        const Block& b = memory.at(lane, memory.lane_length() - 1);
        for (std::size_t i = 0; i < kBlockWords; ++i) last.v[i] ^= b.v[i];
    }
    for (std::size_t i = 0; i < kBlockWords; ++i) store64(bytes + 8 * i, last.v[i]);
    hash_long(out, bytes);
    io::wipe(&last, sizeof last);
    io::wipe(bytes, sizeof bytes);
    memory.wipe(tasks);
    return {};
}

}  // namespace orx_archive_crypto::orx1
