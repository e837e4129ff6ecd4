// Passphrases, the generator of new ones, and the library's one access to the operating
// system's random source (salts, nonce prefixes, staging names and generated passphrases).
//
// Invariant: a `Passphrase` owns one fixed heap buffer that is never reallocated, and its
// whole capacity is overwritten with zeros when it is released, so no copy of the text is
// left behind by growth or by moving. Its bytes are used exactly as stored wherever a key
// is derived (no trimming, no normalisation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::passphrase {

class Passphrase {
public:
    Passphrase() = default;
    // Takes the text over: its bytes are copied into the passphrase's own buffer, and the
    // string's whole buffer is then overwritten with zeros and the string left empty.
    explicit Passphrase(std::string&& text);

    Passphrase(Passphrase&& o) noexcept;
    Passphrase& operator=(Passphrase&& o) noexcept;
    Passphrase(const Passphrase&) = delete;
    Passphrase& operator=(const Passphrase&) = delete;
    ~Passphrase() = default;  // the buffer wipes itself

    std::string_view text() const { return {reinterpret_cast<const char*>(buf_.data()), len_}; }
    io::ConstBytes bytes() const { return {buf_.data(), len_}; }
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    // Room reserved for the text; it never grows.
    std::size_t capacity() const { return buf_.size(); }

private:
    friend Result<Passphrase> generate_passphrase(unsigned kind, unsigned count);
    explicit Passphrase(std::size_t capacity) : buf_(capacity) {}
    void append(std::string_view s);

    io::SecureBuffer buf_;
    std::size_t len_ = 0;
};

// Fills `buf` from the operating system's random source. A failure is `Io` (kind Other)
// with the source's description of it.
Result<void> fill_random(io::Bytes buf);

inline constexpr unsigned kKindCharacters = 1;  // every other kind means words
inline constexpr std::string_view kCharacterAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kWordCount = 7776;

// Kind 1: `count` (13..256) characters of `kCharacterAlphabet`, no separator.
// Any other kind: `count` (5..64) words of the EFF large word list joined by "-".
// Every symbol is drawn uniformly (rejection sampling over 4-byte draws).
Result<Passphrase> generate_passphrase(unsigned kind, unsigned count);

}  // namespace orx_archive_crypto::passphrase

namespace orx_archive_crypto {
using passphrase::Passphrase;
}
