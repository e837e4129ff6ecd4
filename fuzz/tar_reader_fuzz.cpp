// The tar reader over arbitrary bytes: every entry and all its data are read; nothing may
// crash, hang, or allocate more than one 1 MiB extension record at a time.
#include <cstddef>
#include <cstdint>

#include "../archive-crypto/src/tar.hpp"

namespace tar = orx_archive_crypto::tar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orx_archive_crypto::io::SpanReader in({data, size});
    tar::Reader reader(in);
    std::uint8_t buf[4096];
    for (int entries = 0; entries < 10000; ++entries) {
        auto e = reader.next();
        if (!e || !*e) return 0;
        // Read part of the data only every other entry, so skipping is exercised too.
        std::uint64_t got = 0;
        for (;;) {
            auto n = reader.data().read(buf);
            if (!n) return 0;
            if (*n == 0) break;
            got += *n;
            if (entries % 2 == 1) break;
        }
        if (entries % 2 == 0 && got != (*e)->size) __builtin_trap();
    }
    return 0;
}
