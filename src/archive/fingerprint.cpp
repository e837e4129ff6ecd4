/*
 * Computes a file's SHA-256 as lowercase hex and compares it with a fingerprint the user typed.
 * `normalize_fingerprint` turns typed text into that 64-character lowercase form, dropping white
 * space and colons, and `is_blank` tells whether the text holds nothing but white space.
 * `check_fingerprint` hashes either a path or an already open descriptor. A mismatch yields a
 * WrongFile failure; any hashing failure is reported as the archive not existing. `expected` is
 * compared byte for byte, so callers pass the normalised form.
 */
#include "archive/fingerprint.hpp"

#include <cerrno>
#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "orx_archive_crypto/io.hpp"

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;

namespace {

// Bytes read per `pread` call (64 KiB).
constexpr std::size_t kBlock = 65536;

// Deleter for `unique_ptr`, so the digest context is freed on every return path.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Exactly the code points with the Unicode White_Space property, ASCII controls 0x09 to 0x0D
// included.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point starting at s[i] and its length; nothing for ill-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view s, std::size_t i) {
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above match no branch and are rejected; so is any stray
    // continuation byte.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return std::pair<char32_t, std::size_t>{c, 1};
    std::size_t n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return std::nullopt;
    // A sequence cut off by the end of the text is ill-formed.
    if (i + n > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF. For example, E0 80 80 decodes
    // to 0, which is below 0x800 and so rejected.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return std::nullopt;
    return std::pair<char32_t, std::size_t>{cp, n};
}

}  // namespace

orx::IoResult<std::string> sha256_file(const std::filesystem::path& path) {
    auto fd = orx::io::open_regular_file(path.native());
    if (!fd) return orx::error::fail_io(std::move(fd.error().error));
    return sha256_fd(fd->get());
}

orx::IoResult<std::string> sha256_fd(int fd) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return orx::error::fail_io(orx::IoError::custom(orx::IoKind::Other, "SHA-256 is not available"));
    std::vector<std::uint8_t> buf(kBlock);
    // `pread` reads at an explicit offset, so it hashes from byte 0 without moving the
    // descriptor's own position.
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR) continue;
            return orx::error::fail_io(orx::IoError::last_os_error());
        }
        if (n == 0) break;
        at += n;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    }
    std::array<unsigned char, 32> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
    // Each digest byte becomes two lowercase hex digits, high nibble first: 0x3c gives "3c", 64
    // characters in all.
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Empty text counts as blank. Ill-formed UTF-8 is never blank.
bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto d = decode(text, i);
        if (!d || !is_white_space(d->first)) return false;
        i += d->second;
    }
    return true;
}

// For example, "AB:cd 12..." keeps "abcd12..." after skipping the colon and the space. Non-ASCII
// white space is skipped too.
std::optional<std::string> normalize_fingerprint(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto d = decode(text, i);
        if (!d) return std::nullopt;
        auto [cp, n] = *d;
        i += n;
        if (is_white_space(cp) || cp == ':') continue;
        if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
        // Anything but an ASCII hex digit can only make the result fail, so stop early.
        if (!((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'f'))) return std::nullopt;
        out += static_cast<char>(cp);
        // Stops at the 65th digit, so a long paste never grows `out` beyond that.
        if (out.size() > 64) return std::nullopt;
    }
    if (out.size() != 64) return std::nullopt;
    return out;
}

namespace {

Outcome<void> compare(const orx::IoResult<std::string>& actual, const std::filesystem::path& archive,
                      std::string_view expected) {
    // Any failure to hash, including a read error, is reported with the does-not-exist sentence.
    if (!actual) return fail(does_not_exist(archive.native()));
    if (*actual != expected)
        return fail(FailureKind::WrongFile,
                    "This is not the file that was sent: its fingerprint does not match the one you entered. "
                    "Nothing was extracted. Ask the sender for the file again.");
    return {};
}

}  // namespace

Outcome<void> check_fingerprint(const std::filesystem::path& archive, std::string_view expected) {
    // Checked before opening, since the system would read the path only up to the NUL.
    if (auto r = usable_path(archive.native()); !r) return r;
    return compare(sha256_file(archive), archive, expected);
}

// No path check here: the file is already open, and `archive` only names it in the message.
Outcome<void> check_fingerprint(int fd, const std::filesystem::path& archive, std::string_view expected) {
    return compare(sha256_fd(fd), archive, expected);
}

}  // namespace brevane_lib::archive
