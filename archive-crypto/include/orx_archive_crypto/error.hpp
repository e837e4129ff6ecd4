// The library's one error type, and the I/O error that generic byte streams report.
//
// Streams can only report an `IoError`, so a library `Error` raised inside a stream
// (a chunk that failed authentication, a cancellation) leaves it wrapped in one
// (`Error::into_io`) and is recovered unchanged by the stream's caller (`Error::from`).
// Invariant: an `Error` that travelled through any stream comes out as the same
// variant with the same text.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orx_archive_crypto::error {

// Anything that can sit in an I/O error's payload or be named as a source.
class ErrorObject {
public:
    virtual ~ErrorObject() = default;
    virtual std::string display() const = 0;
    // The next error of a chain, if this one names one.
    virtual const ErrorObject* source() const { return nullptr; }
};

enum class IoKind { Other, Interrupted, AlreadyExists, NotFound, PermissionDenied, Os };

class IoError final : public ErrorObject {
public:
    // An operating-system error: no payload, the system's own text.
    static IoError from_errno(int os_errno);
    // The current errno.
    static IoError last_os_error();
    // A custom error whose text is `text`.
    static IoError custom(IoKind kind, std::string text);
    // A custom error carrying `payload`; the text is the payload's display text.
    static IoError with_payload(IoKind kind, std::shared_ptr<const ErrorObject> payload);

    IoKind kind() const { return kind_; }
    int os_errno() const { return os_errno_; }
    const ErrorObject* payload() const { return payload_.get(); }

    std::string display() const override;
    const ErrorObject* source() const override;
    std::string debug() const;

private:
    IoKind kind_ = IoKind::Other;
    int os_errno_ = 0;
    std::string text_;
    std::shared_ptr<const ErrorObject> payload_;
};

class Error final : public ErrorObject {
public:
    // Declared order is also the variants' numbering 0..6.
    enum class Kind {
        WrongPassphrase,
        Damaged,
        WrongPassphraseOrDamaged,
        Unsupported,
        InvalidInput,
        Cancelled,
        Io,
    };

    static Error wrong_passphrase() { return Error(Kind::WrongPassphrase); }
    // `what` must be a string constant of the program: it is never built at run time.
    static Error damaged(const char* what);
    static Error wrong_passphrase_or_damaged() { return Error(Kind::WrongPassphraseOrDamaged); }
    static Error unsupported(std::string what);
    static Error invalid_input(std::string what);
    static Error cancelled() { return Error(Kind::Cancelled); }
    static Error io(IoError e);

    // The carried library error if there is one in `e` (levels 0..8), else `Io` holding `e`.
    static Error from(IoError e);
    // `Io` gives back its own I/O error; every other variant travels as the payload of
    // an I/O error of kind Other.
    IoError into_io() &&;
    static std::optional<Error> find_in_io(const IoError& e, unsigned depth);
    static std::optional<Error> find_in(const ErrorObject& e, unsigned depth);
    // A duplicate; an `Io` becomes a fresh I/O error of the same kind with the full text.
    Error copy_of() const;

    Error(Error&&) noexcept = default;
    Error& operator=(Error&&) noexcept = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    Kind kind() const { return kind_; }
    // The payload text of Damaged, Unsupported and InvalidInput; empty otherwise.
    std::string_view text() const;
    const IoError* io_error() const { return io_ ? &*io_ : nullptr; }

    std::string display() const override;
    const ErrorObject* source() const override;
    std::string debug() const;

    bool operator==(Kind k) const { return kind_ == k; }

private:
    explicit Error(Kind k) : kind_(k) {}

    Kind kind_;
    const char* fixed_ = nullptr;
    std::string owned_;
    std::optional<IoError> io_;
};

template <typename T>
using Result = std::expected<T, Error>;
template <typename T>
using IoResult = std::expected<T, IoError>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<IoError> fail_io(IoError e) { return std::unexpected<IoError>(std::move(e)); }

// Text with ill-formed UTF-8 replaced by U+FFFD, for messages that quote names or paths.
std::string lossy_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

}  // namespace orx_archive_crypto::error

namespace orx_archive_crypto {
using error::Error;
using error::IoError;
using error::IoKind;
using error::IoResult;
using error::Result;
}  // namespace orx_archive_crypto
