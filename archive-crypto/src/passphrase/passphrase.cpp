#include "orx_archive_crypto/passphrase.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "passphrase/wordlist.hpp"

namespace orx_archive_crypto::passphrase {

static_assert(detail::kWords.size() == kWordCount);
static_assert(kCharacterAlphabet.size() == 32);

Passphrase::Passphrase(std::string&& text) : buf_(text.size()), len_(text.size()) {
    if (len_ != 0) std::memcpy(buf_.data(), text.data(), len_);
    // The string's buffer (inline or on the heap) is the caller's last copy of the text.
    io::wipe(text.data(), text.capacity());
    text.clear();
}

Passphrase::Passphrase(Passphrase&& o) noexcept : buf_(std::move(o.buf_)), len_(o.len_) { o.len_ = 0; }

Passphrase& Passphrase::operator=(Passphrase&& o) noexcept {
    if (this != &o) {
        buf_ = std::move(o.buf_);  // releases (and wipes) our old buffer first
        len_ = o.len_;
        o.len_ = 0;
    }
    return *this;
}

void Passphrase::append(std::string_view s) {
    // The generator reserves enough room up front; growing would leave a copy behind.
    if (s.size() > buf_.size() - len_) std::abort();
    std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
}

namespace {

Error random_failure(int e) {
    return Error::io(IoError::custom(IoKind::Other, IoError::from_errno(e).display()));
}

// Where the getrandom system call does not exist, the kernel's random device is read.
Result<void> fill_from_device(io::Bytes buf) {
    io::UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) return error::fail(random_failure(errno));
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::read(fd.get(), buf.data() + done, buf.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error::fail(random_failure(errno));
        }
        if (n == 0) return error::fail(random_failure(EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Result<void> fill_random(io::Bytes buf) {
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::getrandom(buf.data() + done, buf.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS) return fill_from_device(buf.subspan(done));
            return error::fail(random_failure(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

// One symbol number below `modulus`; draws at or above `limit` (a multiple of `modulus`)
// are thrown away so that every symbol is equally likely.
Result<std::uint32_t> draw(std::uint32_t limit, std::uint32_t modulus) {
    std::array<std::uint8_t, 4> raw{};
    for (;;) {
        if (auto r = fill_random(raw); !r) {
            io::wipe(raw.data(), raw.size());
            return error::fail(std::move(r.error()));
        }
        std::uint32_t v = std::uint32_t(raw[0]) | std::uint32_t(raw[1]) << 8 | std::uint32_t(raw[2]) << 16 |
                          std::uint32_t(raw[3]) << 24;
        io::wipe(raw.data(), raw.size());
        if (v < limit) {
            std::uint32_t symbol = v % modulus;
            io::wipe(&v, sizeof v);
            return symbol;
        }
    }
}

}  // namespace

Result<Passphrase> generate_passphrase(unsigned kind, unsigned count) {
    const bool characters = kind == kKindCharacters;
    if (characters && (count < 13 || count > 256))
        return error::fail(Error::invalid_input("a generated passphrase has 13 to 256 characters, not " + std::to_string(count)));
    if (!characters && (count < 5 || count > 64))
        return error::fail(Error::invalid_input("a generated passphrase has 5 to 64 words, not " + std::to_string(count)));

    // The largest multiples of the alphabet sizes that fit in a u32 make every symbol equally likely.
    constexpr std::uint32_t kCharacterLimit = 4294967264u;  // 2^32 - 32
    constexpr std::uint32_t kWordLimit = 4294964736u;       // 7,776 x 552,336
    static_assert(std::uint64_t{kWordLimit} % kWordCount == 0 && (1ull << 32) - kWordLimit < kWordCount);

    Passphrase out(characters ? std::size_t{count} : std::size_t{10} * count);
    for (unsigned i = 0; i < count; ++i) {
        if (characters) {
            auto v = draw(kCharacterLimit, 32);
            if (!v) return error::fail(std::move(v.error()));
            out.append(kCharacterAlphabet.substr(*v, 1));
        } else {
            if (i != 0) out.append("-");
            auto v = draw(kWordLimit, kWordCount);
            if (!v) return error::fail(std::move(v.error()));
            out.append(detail::kWords[*v]);
        }
    }
    return out;
}

}  // namespace orx_archive_crypto::passphrase
