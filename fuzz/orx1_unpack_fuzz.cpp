// The whole ORX1 unpacking path under a fixed passphrase and a cheap header.
//
// First byte 0: the rest is a tar payload, sealed here so that it reaches the tar reader
// and the extraction. Otherwise: the rest is the chunk stream after a valid header block,
// so damaged streams reach the chunk reader. Either way a failure must leave nothing
// behind in the scratch folder, and a success exactly the destination.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orx_archive_crypto/orx1.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/staging.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;

namespace {

orx1::Header cheap_header() {
    orx1::Header h;
    for (std::size_t i = 0; i < h.salt.size(); ++i) h.salt[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < h.nonce_prefix.size(); ++i) h.nonce_prefix[i] = static_cast<std::uint8_t>(0xa0 + i);
    h.memory = 8;
    h.iterations = 1;
    h.lanes = 1;
    h.chunk = 512;
    return h;
}

const std::string& scratch() {
    static const std::string dir = [] {
        std::string t = "/tmp/orx1-unpack-fuzz-XXXXXX";
        if (::mkdtemp(t.data()) == nullptr) __builtin_trap();
        return t;
    }();
    return dir;
}

bool scratch_is_empty() {
    return ::rmdir(scratch().c_str()) == 0 && ::mkdir(scratch().c_str(), 0700) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto sealed = orx1::seal_header(orx::Passphrase(std::string("fuzz")), cheap_header());
    if (!sealed) __builtin_trap();
    std::vector<std::uint8_t> file(sealed->block.begin(), sealed->block.end());
    if (data[0] == 0) {
        orx::io::VectorWriter sink(file);
        orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, sealed->chunk);
        if (!writer.write_all({data + 1, size - 1}) || !writer.seal(true)) __builtin_trap();
    } else {
        file.insert(file.end(), data + 1, data + size);
    }

    const std::string dest = scratch() + "/out";
    orx::io::SpanReader in(file);
    orx::Control control;
    auto r = orx1::unpack(in, dest, orx::Passphrase(std::string("fuzz")), control);
    if (r) {
        if (!orx::staging::remove_tree(dest)) __builtin_trap();
    }
    // Nothing else may be left: no staging folder, no partial destination.
    if (!scratch_is_empty()) __builtin_trap();
    return 0;
}
