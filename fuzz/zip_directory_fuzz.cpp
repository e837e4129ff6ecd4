// Opens arbitrary bytes as a ZIP archive and judges every entry: the end record
// search, zip64 records, central headers, extra fields and name decoding must
// never crash, hang or allocate beyond what the input's size allows.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "orx_archive_crypto/zip/read.hpp"

namespace zr = orx_archive_crypto::zip::read;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orx_archive_crypto::io::ConstBytes bytes(data, size);

    auto archive = zr::ZipArchive::open(std::make_unique<zr::MemorySource>(bytes));
    if (archive) {
        for (const zr::ZipEntry& e : archive->entries()) {
            (void)archive->refusal(e);
            (void)e.is_encrypted_file();
        }
    }

    // The same bytes as one central header, without an end record around it.
    orx_archive_crypto::io::SpanReader reader(bytes);
    (void)zr::read_central_entry(reader);
    if (size >= 4) {
        (void)orx_archive_crypto::zip::dos_to_system_time(static_cast<std::uint16_t>(data[0] | data[1] << 8),
                                                          static_cast<std::uint16_t>(data[2] | data[3] << 8));
    }
    return 0;
}
