/*
 * Reads dropped e-mail files to prefill the open form. Each file is read whole into one buffer
 * capped one byte past email_limit, parsed with GMime, and searched for a passphrase in its first
 * non-attachment text part and for an attachment whose name ends in .zip or .orxz. The first
 * passphrase found and the first archive saved win; every later file is still read, and one that
 * fails to read fails the call, but it only fills what is still missing. A saved attachment goes
 * into a fresh private folder, and EmailStore holds just one such folder, deleting the previous
 * one on hold, forget or destruction.
 */
#include "desktop/email.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmime/gmime.h>

#include "orx_archive_crypto/io.hpp"

namespace brevane_lib::email {

using orx_archive_crypto::IoError;
using orx_archive_crypto::IoKind;
using orx_archive_crypto::io::UniqueFd;
namespace io = orx_archive_crypto::io;
using orx_archive_crypto::error::lossy_utf8;

namespace {

// ---------------------------------------------------------------- text

// One code point of valid UTF-8 at `at` and its length; invalid bytes decode as
// U+FFFD of length 1 (they are never white space and never dropped here).
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(at);
    if (c < 0x80) return {c, 1};
    // The lead byte gives the length: 0xC0 to 0xDF two, 0xE0 to 0xEF three, 0xF0 and above four; a
    // lone continuation byte gives zero and decodes as U+FFFD. Example: C3 A9 gives (0xC3 & 0x1F)
    // << 6 | 0x29 = 0xE9 with length 2.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || at + len > s.size()) return {0xFFFD, 1};
    char32_t cp = c & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    return {cp, len};
}

// Unicode White_Space.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size()) {
        auto [cp, len] = decode(s, at);
        if (!is_space(cp)) break;
        at += len;
    }
    return s.substr(at);
}

std::string_view trim_end(std::string_view s) {
    // Walk forward remembering where the last non-space character ended.
    std::size_t at = 0, keep = 0;
    while (at < s.size()) {
        auto [cp, len] = decode(s, at);
        at += len;
        if (!is_space(cp)) keep = at;
    }
    // Invalid trailing bytes are kept, since U+FFFD is not white space.
    return s.substr(0, keep);
}

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// A header line starts with `prefix` after leading white space and ends with a colon before
// trailing white space, for example "  Passphrase for report.orxz:  ".
bool is_header(std::string_view line, std::string_view prefix) {
    return trim_start(line).starts_with(prefix) && trim_end(line).ends_with(':');
}

// Exactly 64 hex digits in either case; the case is kept as written.
bool is_hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// ---------------------------------------------------------------- files

template <class T>
struct GObjectPtr {
    // Owns one GObject reference and drops it on scope exit; copying is deleted so each reference
    // is released once.
    T* p = nullptr;
    explicit GObjectPtr(T* o) : p(o) {}
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

// An errno of zero still yields a failure, reported as EIO.
std::unexpected<IoError> os_error(int err) { return std::unexpected(IoError::from_errno(err ? err : EIO)); }

void remove_folder(const std::filesystem::path& folder) {
    // Removal errors are swallowed: no caller gets a failure from cleanup.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The bytes of one e-mail file, up to one byte past the limit; nothing for anything that
// is not a regular file. The open never blocks (a FIFO or a device dropped as a mail).
std::expected<std::optional<GByteArray*>, IoError> read_mail(const std::string& path) {
    auto opened = io::open_regular_file(path);
    if (!opened) {
        // A path that is not a regular file is skipped rather than failing the read.
        if (opened.error().not_regular) return std::optional<GByteArray*>();
        return std::unexpected(std::move(opened.error().error));
    }
    const UniqueFd& fd = *opened;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    // One buffer of the size the file reports (at most one byte past the limit), grown
    // once to that bound only if the file grows while it is read: never a second copy.
    const std::size_t most = email_limit + 1;
    // With limit L, a 100-byte file gets a 101-byte buffer, so the spare byte lets the loop see
    // end-of-file without regrowing; a file reporting more than L gets L+1 bytes.
    std::size_t capacity = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), email_limit) + 1;
    auto* data = static_cast<guint8*>(g_malloc(capacity));
    std::size_t used = 0;
    while (used < most) {
        if (used == capacity) {
            capacity = most;
            data = static_cast<guint8*>(g_realloc(data, capacity));
        }
        ssize_t got = ::read(fd.get(), data + used, capacity - used);
        // An interrupted read is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int err = errno;
            g_free(data);
            return os_error(err);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    // Reaching L+1 bytes is how an over-size file is detected, whatever size it reported.
    if (used > email_limit) {
        g_free(data);
        return std::unexpected(IoError::custom(IoKind::Other, std::string(too_large_text)));
    }
    // The array takes over `data` without copying; the caller hands it on to the memory stream.
    GByteArray* bytes = g_byte_array_new_take(data, used);
    return std::optional<GByteArray*>(bytes);
}

// Writes one attachment's decoded content into a new file `name` in a new private
// temporary folder; gives the file's path and the folder.
std::expected<std::pair<std::string, std::filesystem::path>, IoError> save_attachment(GMimePart* part,
                                                                                       const std::string& base,
                                                                                       const std::string& name) {
    // mkdtemp replaces the six X's and creates the folder with owner-only permissions.
    std::string pattern = base + "/" + std::string(folder_prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return os_error(errno);
    std::filesystem::path folder(pattern);
    auto fail = [&](int err) {
        remove_folder(folder);
        return os_error(err);
    };
    // The file is created relative to the opened folder with O_EXCL, O_NOFOLLOW and mode 0600, so
    // an existing file or link of that name makes the create fail instead of being written
    // through.
    UniqueFd dir(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return fail(errno);
    int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    // Decoded straight into the file: the attachment is never held a second time in memory.
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GObjectPtr<GMimeStream> out(g_mime_stream_fs_new(fd));
    // The stream must not close fd: it is closed below, so that a failed close can still count as
    // a failed write.
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(out.p), FALSE);
    // errno is cleared so the error reported is the write's own; a zero errno later becomes EIO.
    errno = 0;
    // A part with no content yields an empty file.
    bool written = content == nullptr || g_mime_data_wrapper_write_to_stream(content, out.p) >= 0;
    int err = errno;
    // A close failure counts only when the write succeeded, so the first error is the one kept.
    if (::close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written) return fail(err);
    // The folder returned is what EmailStore holds, so removing it removes the file as well.
    return std::pair{pattern + "/" + name, folder};
}

// The message's parts, depth first, in the parser's order.
std::vector<GMimeObject*> parts_of(GMimeMessage* message) {
    std::vector<GMimeObject*> parts;
    g_mime_message_foreach(
        message, [](GMimeObject*, GMimeObject* part, gpointer out) { static_cast<std::vector<GMimeObject*>*>(out)->push_back(part); },
        &parts);
    return parts;
}

// Only the first non-attachment text part is considered; if its text cannot be got, no later part
// is tried.
std::optional<std::string> first_text_body(const std::vector<GMimeObject*>& parts) {
    for (GMimeObject* o : parts) {
        if (!GMIME_IS_TEXT_PART(o) || g_mime_part_is_attachment(GMIME_PART(o))) continue;
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(o));
        if (!text) return std::nullopt;
        // The parser passes on bytes its charset conversion could not mend: text is UTF-8.
        std::string out = lossy_utf8(text);
        g_free(text);
        return out;
    }
    return std::nullopt;
}

void init_gmime() {
    // g_mime_init runs once per process, however many worker threads call read.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

}  // namespace

// ---------------------------------------------------------------- public

nlohmann::ordered_json EmailFill::body() const {
    // All three keys are always present, null when that value was not found.
    auto value = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["archive"] = value(archive);
    out["passphrase"] = value(passphrase);
    out["sha256"] = value(sha256);
    return out;
}

std::optional<PassphraseFound> passphrase_in(std::string_view body) {
    std::vector<std::string_view> lines;
    // Splits on LF and strips trailing CRs, so CRLF mail gives the same lines; a final newline
    // leaves one empty last line.
    for (std::size_t start = 0;;) {
        std::size_t end = body.find('\n', start);
        std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Gives the first non-blank line at or after `from`, or lines.size() when there is none.
    auto next_filled = [&](std::size_t from) {
        while (from < lines.size() && is_blank(lines[from])) ++from;
        return from;
    };
    std::size_t at = 0;
    while (at < lines.size() && !is_header(lines[at], "Passphrase for ")) ++at;
    if (at == lines.size()) return std::nullopt;
    // The passphrase is the first non-blank line after the header, kept as written, its leading
    // and trailing spaces included.
    std::size_t pass = next_filled(at + 1);
    if (pass == lines.size()) return std::nullopt;
    PassphraseFound found{std::string(lines[pass]), std::nullopt};
    at = pass + 1;
    while (at < lines.size() && !is_header(lines[at], "SHA-256 fingerprint of ")) ++at;
    if (at == lines.size()) return found;
    std::size_t digits = next_filled(at + 1);
    if (digits == lines.size()) return found;
    std::string_view fingerprint = trim_end(trim_start(lines[digits]));
    if (is_hex64(fingerprint)) found.fingerprint = std::string(fingerprint);
    return found;
}

std::string safe_name(std::string_view stem) {
    std::string text = lossy_utf8(stem);
    std::string kept;
    std::size_t count = 0;
    // Keeps at most 100 code points, dropping C0 and C1 control characters, DEL and the characters
    // < > : " | ? *.
    for (std::size_t at = 0; at < text.size() && count < 100;) {
        auto [cp, len] = decode(text, at);
        bool dropped = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == '<' || cp == '>' || cp == ':' || cp == '"' ||
                       cp == '|' || cp == '?' || cp == '*';
        if (!dropped) {
            kept.append(text, at, len);
            ++count;
        }
        at += len;
    }
    // Leading and trailing dots and spaces are cut; a name made only of those, or empty, becomes
    // "archive".
    std::size_t first = kept.find_first_not_of(". ");
    if (first == std::string::npos) return "archive";
    kept = kept.substr(first, kept.find_last_not_of(". ") - first + 1);

    // The part before the first dot, uppercased in ASCII, is tested against device names: "con.v2"
    // gives "CON" and becomes "archive", and so does "Com7".
    std::string device = kept.substr(0, kept.find('.'));
    for (char& c : device)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string_view trimmed = trim_end(device);
    bool reserved = trimmed == "CON" || trimmed == "PRN" || trimmed == "AUX" || trimmed == "NUL";
    // Four characters: every byte of it must be ASCII for the pattern to match.
    if (device.size() == 4 && (device.starts_with("COM") || device.starts_with("LPT")) && device[3] >= '0' &&
        device[3] <= '9')
        reserved = true;
    return reserved ? "archive" : kept;
}

std::optional<std::string> saved_name(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::size_t dot = leaf.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == leaf.size()) return std::nullopt;
    std::string ext(leaf.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext != "zip" && ext != "orxz") return std::nullopt;
    return safe_name(leaf.substr(0, dot)) + "." + ext;
}

// Destroying the store deletes the held folder too.
EmailStore::~EmailStore() { forget(); }

// Only the newest folder is held: the previous one is deleted first.
void EmailStore::hold(std::filesystem::path folder) {
    std::lock_guard guard(lock_);
    if (folder_) remove_folder(*folder_);
    folder_ = std::move(folder);
}

void EmailStore::forget() {
    std::lock_guard guard(lock_);
    if (folder_) remove_folder(*folder_);
    folder_.reset();
}

std::expected<EmailFill, IoError> EmailStore::read(const std::vector<std::string>& paths) {
    init_gmime();
    EmailFill fill;
    for (const auto& path : paths) {
        auto bytes = read_mail(path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (!*bytes) continue;
        // The stream takes the bytes over; parts keep referring to them, never copying.
        GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(**bytes));
        GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
        GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
        // A file GMime cannot build a message from is skipped.
        if (!message.p) continue;
        auto parts = parts_of(message.p);
        // Only the first passphrase found counts, and its fingerprint comes from the same body.
        if (!fill.passphrase) {
            if (auto body = first_text_body(parts))
                if (auto found = passphrase_in(*body)) {
                    fill.passphrase = std::move(found->passphrase);
                    fill.sha256 = std::move(found->fingerprint);
                }
        }
        // Once an archive is saved, later files' attachments are not looked at.
        if (fill.archive) continue;
        for (GMimeObject* o : parts) {
            if (!GMIME_IS_PART(o)) continue;
            const char* filename = g_mime_part_get_filename(GMIME_PART(o));
            if (!filename) continue;
            auto name = saved_name(filename);
            if (!name) continue;
            // temp_base_ when set, otherwise GLib's temporary directory.
            std::string base = temp_base_.empty() ? std::string(g_get_tmp_dir()) : temp_base_;
            auto saved = save_attachment(GMIME_PART(o), base, *name);
            // A failed save fails the whole read, even when a passphrase was already found.
            if (!saved) return std::unexpected(std::move(saved.error()));
            fill.archive = lossy_utf8(saved->first);
            hold(std::move(saved->second));
            // Only the first acceptable attachment is saved.
            break;
        }
    }
    return fill;
}

}  // namespace brevane_lib::email
