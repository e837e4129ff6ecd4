/*
 * Tells, without a passphrase, what an archive file holds and whether it can be opened. inspect
 * opens the file, takes its size, and lets sniff tell a ZIP from ORX1 by the first bytes; sniff
 * also rewinds to offset 0. A ZIP goes to inspect_zip, which owns the descriptor from then on, and
 * an ORX1 file goes to inspect_orx1, which reads its header block from the start. Each returns an
 * Inspection, or a failure naming the reason extraction would refuse.
 */
#include "archive/inspect.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "archive/open.hpp"
#include "orx_archive_crypto/orx1.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;
namespace zr = orx_archive_crypto::zip::read;
using orx::Error;

namespace {

// The only ORX1 header version read; it is compared with the byte at offset 4 of the header block.
constexpr int kOrx1Version = 1;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

Outcome<Inspection> inspect_orx1(int fd, std::uint64_t length) {
    std::array<std::uint8_t, orx::orx1::kHeaderBlockBytes> block{};
    std::size_t got = 0;
    // Reads until the block is full, retrying on EINTR; an early end of file leaves got short,
    // which is reported as a damaged header.
    while (got < block.size()) {
        ssize_t n = ::read(fd, block.data() + got, block.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Failure::from(orx::IoError::last_os_error()));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < block.size()) return fail(Failure::from(Error::damaged("the header is cut short")));
    if (block[4] != kOrx1Version)
        return fail(Failure::from(Error::unsupported("ORX1 version " + decimal_text(block[4]) +
                                                     " (this app reads version " + decimal_text(kOrx1Version) +
                                                     ")")));
    return Inspection{
        "ORX1 version " + decimal_text(kOrx1Version),
        "Argon2id and AES-256-GCM in authenticated chunks, " + decimal_text(length) +
            " bytes. This app opens it with the passphrase.",
        true,
        false,
    };
}

Outcome<Inspection> inspect_zip(orx::io::UniqueFd fd) {
    auto archive = zr::ZipArchive::open(std::make_unique<zr::FileSource>(std::move(fd)));
    if (!archive) return fail(Failure::from(archive.error()));
    const auto& entries = archive->entries();
    bool encrypted = false;
    for (const auto& e : entries) encrypted = encrypted || e.is_encrypted_file();
    std::uint64_t files = 0, folders = 0, unreadable = 0, plain = 0;
    std::vector<std::string> aes_labels;
    bool zipcrypto = false;
    // A second pass: the first one settled whether any file entry is encrypted, which decides
    // whether an unencrypted entry counts as plain.
    for (const auto& e : entries) {
        if (e.is_dir) {
            ++folders;
            continue;
        }
        ++files;
        using Kind = zr::EntryEncryption::Kind;
        switch (e.encryption.kind) {
        case Kind::Aes: {
            std::string label = std::string(zr::printed_name(e.encryption.version)) + " " +
                                std::string(orx::zip::aes::printed_name(e.encryption.strength));
            // Each label is kept once, in the order first met, so many AES entries of one kind
            // name it only once.
            if (std::find(aes_labels.begin(), aes_labels.end(), label) == aes_labels.end())
                aes_labels.push_back(std::move(label));
            break;
        }
        case Kind::ZipCrypto: zipcrypto = true; break;
        case Kind::Unrecognised: ++unreadable; break;
        case Kind::None:
            // An unencrypted entry counts against the archive only when it holds bytes and some
            // file entry is encrypted, so empty unencrypted files are let through.
            if (e.uncompressed_size != 0 && encrypted) ++plain;
            break;
        }
    }
    // Unreadable encryption is reported before mixed encryption when both occur. For example, 2
    // unreadable entries out of 5 files give "2 of its 5 files use an encryption this app does not
    // open".
    if (unreadable > 0)
        return fail(Failure::from(Error::unsupported(decimal_text(unreadable) + " of its " + decimal_text(files) +
                                                     " files use an encryption this app does not open")));
    if (plain > 0)
        return fail(Failure::from(Error::unsupported(decimal_text(plain) + " of its " + decimal_text(files) +
                                                     " files are not encrypted and the others are")));
    std::vector<std::string> methods;
    if (!aes_labels.empty()) methods.push_back("WinZip AES (" + join(aes_labels, ", ") + ")");
    if (zipcrypto) methods.push_back("ZipCrypto (weak encryption)");
    // With both AES labels and ZipCrypto present, the text reads "WinZip AES (...) and ZipCrypto
    // (weak encryption)".
    std::string method = encrypted ? join(methods, " and ") : "not encrypted";
    std::string way = encrypted ? "with the passphrase" : "with no passphrase";
    return Inspection{
        "Zip",
        decimal_text(files) + " files and " + decimal_text(folders) + " folders, " + method +
            ". This app opens it " + way + ".",
        encrypted,
        zipcrypto,
    };
}

}  // namespace

nlohmann::ordered_json Inspection::to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["format"] = format;
    j["detail"] = orx::error::lossy_utf8(detail);
    j["needsPassphrase"] = needs_passphrase;
    j["weakEncryption"] = weak_encryption;
    return j;
}

std::string Inspection::json_text() const {
    // Compact output (indent -1); the replace handler writes invalid UTF-8 in format as a
    // replacement character instead of throwing.
    return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Outcome<Inspection> inspect(const std::filesystem::path& archive) {
    auto opened = open_archive(archive);
    if (!opened) return fail(std::move(opened.error()));
    orx::io::UniqueFd fd = std::move(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(Failure::from(orx::IoError::last_os_error()));
    auto zip = sniff(fd.get());
    if (!zip) return fail(std::move(zip.error()));
    // The ZIP reader takes over the descriptor, while the ORX1 path keeps it here and only borrows
    // it.
    if (*zip) return inspect_zip(std::move(fd));
    return inspect_orx1(fd.get(), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace brevane_lib::archive
