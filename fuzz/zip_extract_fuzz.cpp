// Extracts every entry of arbitrary bytes read as a ZIP archive (passphrase "fuzz",
// the one the seed archives use), first in memory and, for small archives, through
// the whole unpacking into a temporary staging folder. Output per entry is bounded
// by the directory's size, so a Deflate bomb stays as small as its input allows.
#include <stdlib.h>

#include <cstdlib>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx = orx_archive_crypto;
namespace zr = orx::zip::read;

namespace {

class Discard final : public orx::io::Writer {
public:
    orx::IoResult<void> write_all(orx::io::ConstBytes) override { return {}; }
};

// Made once per process and removed at exit; never destroyed before that handler ran.
const std::string& scratch() {
    static const std::string* const dir = [] {
        char tmpl[] = "/tmp/zip-extract-fuzz-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        if (d == nullptr) std::abort();
        return new std::string(d);
    }();
    static const bool cleanup = std::atexit([] { (void)orx::staging::remove_tree(*dir); }) == 0;
    (void)cleanup;
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orx::io::ConstBytes bytes(data, size);
    orx::Passphrase passphrase{std::string("fuzz")};

    auto archive = zr::ZipArchive::open(std::make_unique<zr::MemorySource>(bytes));
    if (!archive) return 0;
    const std::size_t n = archive->entries().size();
    for (std::size_t i = 0; i < n && i < 64; ++i) {
        if (archive->refusal(archive->entries()[i])) continue;
        Discard out;
        orx::control::Control control;
        (void)archive->extract(i, out, passphrase, control);
    }

    if (n <= 16) {
        const std::string dest = scratch() + "/out";
        orx::control::Control control;
        auto r = zr::unpack(std::make_unique<zr::MemorySource>(bytes), dest, passphrase, control);
        if (r) (void)orx::staging::remove_tree(dest);
    }
    return 0;
}
