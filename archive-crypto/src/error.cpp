/*
 * Error values for the library and its I/O layer. IoError holds a kind plus an errno, a text, or a
 * payload wrapping another error. Error holds a library kind with its text or an IoError.
 * `display` gives the user-facing message and `debug` gives a structured form with quoted text. An
 * Error crosses Reader/Writer interfaces by `into_io` wrapping it as a payload. `from` finds it
 * again by searching payload and source chains to a bounded depth, returning a copy. UTF-8
 * validation and lossy conversion sit alongside for messages built from file names.
 */
#include "orx_archive_crypto/error.hpp"

#include <cerrno>
#include <cstring>

namespace orx_archive_crypto::error {

namespace {

// EACCES and EPERM both become PermissionDenied. Any unlisted errno becomes Os, which `kind_name`
// shows as "Uncategorized".
IoKind kind_of_errno(int e) {
    switch (e) {
    case EINTR: return IoKind::Interrupted;
    case EEXIST: return IoKind::AlreadyExists;
    case ENOENT: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    default: return IoKind::Os;
    }
}

const char* kind_name(IoKind k) {
    switch (k) {
    case IoKind::Other: return "Other";
    case IoKind::Interrupted: return "Interrupted";
    case IoKind::AlreadyExists: return "AlreadyExists";
    case IoKind::NotFound: return "NotFound";
    case IoKind::PermissionDenied: return "PermissionDenied";
    case IoKind::Os: return "Uncategorized";
    }
    // Reached only if `k` holds a value outside the enumerators.
    return "Other";
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u{";
                if (c >= 16) out += hex[c >> 4];
                out += hex[c & 15];
                out += '}';
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// Length of the well-formed UTF-8 sequence at s[i]; if it is ill-formed, 0 and in
// `bad` the length of its maximal subpart (the bytes one replacement character stands for).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* bad = nullptr) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xbf;
    // The lead byte picks the length and narrows the range allowed for the second byte. E0 needs
    // A0..BF (no overlong forms), ED needs 80..9F (no surrogates), F0 needs 90..BF, and F4 needs
    // 80..8F (nothing above U+10FFFF). C0, C1, F5..FF and stray continuation bytes fall into the
    // last branch.
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c == 0xe0) { n = 3; lo = 0xa0; }
    else if (c >= 0xe1 && c <= 0xec) n = 3;
    else if (c == 0xed) { n = 3; hi = 0x9f; }
    else if (c >= 0xee && c <= 0xef) n = 3;
    else if (c == 0xf0) { n = 4; lo = 0x90; }
    else if (c >= 0xf1 && c <= 0xf3) n = 4;
    else if (c == 0xf4) { n = 4; hi = 0x8f; }
    else {
        if (bad) *bad = 1;
        return 0;
    }
    std::size_t k = 1;
    // After the narrowed second byte, the rest need only the 10xxxxxx pattern. `k` counts the
    // bytes that fit. For E2 82 'A', k stops at 2, so `bad` is 2 and the 'A' starts the next
    // sequence.
    if (i + 1 < s.size() && b(i + 1) >= lo && b(i + 1) <= hi) {
        for (k = 2; k < n && i + k < s.size() && (b(i + k) & 0xc0) == 0x80; ++k) {
        }
        if (k == n) return n;
    }
    if (bad) *bad = k;
    return 0;
}

}  // namespace

// True exactly when every sequence is well formed; an empty input is true.
bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = utf8_sequence(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Each maximal ill-formed subpart becomes one replacement character. For example, E0 80 gives two:
// E0 fails on its second byte (bad 1), then 80 fails as a lead byte.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 1;
        std::size_t n = utf8_sequence(bytes, i, &bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

IoError IoError::from_errno(int os_errno) {
    IoError e;
    e.kind_ = kind_of_errno(os_errno);
    e.os_errno_ = os_errno;
    return e;
}

// `errno` is read as it stands, so this must run before any later call can change it.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::custom(IoKind kind, std::string text) {
    IoError e;
    e.kind_ = kind;
    e.text_ = std::move(text);
    return e;
}

// The text is taken from the payload's display once, at creation. A null payload gives an empty
// text.
IoError IoError::with_payload(IoKind kind, std::shared_ptr<const ErrorObject> payload) {
    IoError e;
    e.kind_ = kind;
    e.text_ = payload ? payload->display() : std::string();
    e.payload_ = std::move(payload);
    return e;
}

// An errno, when set, wins over any text.
std::string IoError::display() const {
    if (os_errno_ != 0)
        return std::string(std::strerror(os_errno_)) + " (os error " + std::to_string(os_errno_) + ")";
    return text_;
}

const ErrorObject* IoError::source() const {
    // Like a wrapped error: the payload's own source is what follows it in the chain.
    return payload_ ? payload_->source() : nullptr;
}

std::string IoError::debug() const {
    if (os_errno_ != 0)
        return std::string("Os { code: ") + std::to_string(os_errno_) + ", kind: " + kind_name(kind_) +
               ", message: " + quoted(std::strerror(os_errno_)) + " }";
    return std::string("Custom { kind: ") + kind_name(kind_) + ", error: " + quoted(text_) + " }";
}

// Keeps the pointer itself, and `copy_of` shares it, so `what` must stay valid as long as any copy
// does. A null pointer shows as an empty text.
Error Error::damaged(const char* what) {
    Error e(Kind::Damaged);
    e.fixed_ = what;
    return e;
}

Error Error::unsupported(std::string what) {
    Error e(Kind::Unsupported);
    e.owned_ = std::move(what);
    return e;
}

Error Error::invalid_input(std::string what) {
    Error e(Kind::InvalidInput);
    e.owned_ = std::move(what);
    return e;
}

Error Error::io(IoError io) {
    Error e(Kind::Io);
    e.io_ = std::move(io);
    return e;
}

// Only Damaged, Unsupported and InvalidInput carry text; every other kind returns an empty view.
std::string_view Error::text() const {
    switch (kind_) {
    case Kind::Damaged: return fixed_ ? std::string_view(fixed_) : std::string_view();
    case Kind::Unsupported:
    case Kind::InvalidInput: return owned_;
    default: return {};
    }
}

std::string Error::display() const {
    switch (kind_) {
    case Kind::WrongPassphrase: return "the passphrase does not open this file";
    case Kind::Damaged: return "the file is damaged or incomplete: " + std::string(text());
    case Kind::WrongPassphraseOrDamaged: return "the passphrase is wrong, or the file is damaged";
    case Kind::Unsupported: return "unsupported: " + owned_;
    case Kind::InvalidInput: return "invalid input: " + owned_;
    case Kind::Cancelled: return "cancelled";
    case Kind::Io: return "i/o error: " + io_->display();
    }
    return {};
}

std::string Error::debug() const {
    switch (kind_) {
    case Kind::WrongPassphrase: return "WrongPassphrase";
    case Kind::Damaged: return "Damaged(" + quoted(text()) + ")";
    case Kind::WrongPassphraseOrDamaged: return "WrongPassphraseOrDamaged";
    case Kind::Unsupported: return "Unsupported(" + quoted(owned_) + ")";
    case Kind::InvalidInput: return "InvalidInput(" + quoted(owned_) + ")";
    case Kind::Cancelled: return "Cancelled";
    case Kind::Io: return "Io(" + io_->debug() + ")";
    }
    return {};
}

// The wrapped IoError, when there is one, is the next link in the source chain.
const ErrorObject* Error::source() const { return io_ ? &*io_ : nullptr; }

// The copy flattens an I/O error to a custom one with the same kind and displayed text, so its
// errno and payload are not kept. `out_of_descriptors` therefore does not recognise a copied
// error.
Error Error::copy_of() const {
    Error e(kind_);
    e.fixed_ = fixed_;
    e.owned_ = owned_;
    if (io_) e.io_ = IoError::custom(io_->kind(), io_->display());
    return e;
}

// The depth limits (beyond 8 here, 9 in `find_in`) grow on every hop between the two functions, so
// even a cyclic chain ends.
std::optional<Error> Error::find_in_io(const IoError& e, unsigned depth) {
    if (e.payload() == nullptr || depth > 8) return std::nullopt;
    const ErrorObject* p = e.payload();
    // The payload is shared and const, so the carried Error is returned as a copy.
    if (auto* lib = dynamic_cast<const Error*>(p)) return lib->copy_of();
    if (auto* inner = dynamic_cast<const IoError*>(p)) {
        if (auto found = find_in_io(*inner, depth + 1)) return found;
    }
    // Otherwise the search follows the payload's own source chain.
    if (const ErrorObject* s = p->source()) return find_in(*s, depth + 1);
    return std::nullopt;
}

std::optional<Error> Error::find_in(const ErrorObject& s, unsigned depth) {
    if (depth >= 9) return std::nullopt;
    if (auto* lib = dynamic_cast<const Error*>(&s)) return lib->copy_of();
    if (auto* io = dynamic_cast<const IoError*>(&s)) return find_in_io(*io, depth + 1);
    if (const ErrorObject* next = s.source()) return find_in(*next, depth + 1);
    return std::nullopt;
}

// Recovers a library error carried through I/O layers, such as Cancelled raised inside
// ControlledReader. Only when none is found does it wrap `e` as kind Io.
Error Error::from(IoError e) {
    if (auto carried = find_in_io(e, 0)) return std::move(*carried);
    return Error::io(std::move(e));
}

// The inverse of `from`. An Io-kind error gives back its IoError; any other kind becomes an
// Other-kind IoError carrying this error, so Cancelled makes a round trip intact.
IoError Error::into_io() && {
    if (kind_ == Kind::Io) return std::move(*io_);
    return IoError::with_payload(IoKind::Other, std::make_shared<const Error>(std::move(*this)));
}

}  // namespace orx_archive_crypto::error
