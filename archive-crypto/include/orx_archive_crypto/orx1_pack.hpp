// Whole ORX1 archives: packing the user's inputs and unpacking an archive into place.
//
// Packing walks the inputs (the one walk, strict policy), writes them as a GNU tar stream
// and seals that stream in chunks behind a freshly derived header (new salt and nonce
// prefix every time). Every input problem surfaces from the count before any entry is
// written; a file that changes size while it is read fails the archive.
//
// Unpacking proves the passphrase with the header MAC, reads the tar stream through the
// chunk reader (which hands out only authenticated plaintext) and creates the entries in
// a staging folder beside the destination. Only after the whole payload, final chunk
// included, has been authenticated is the staging folder moved to the destination; on any
// failure or cancellation it is removed with everything in it and the destination is left
// untouched. Nothing is written outside the staging folder: every name passes the
// entry-name rule, files are created exclusively, links and devices are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/orx1.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/staging.hpp"

namespace orx_archive_crypto::orx1 {

// Writes the archive of `inputs` to `out` (an empty buffered output over a new file) and
// flushes it. On failure `out` holds a partial archive that the caller deletes.
Result<void> pack_paths(std::span<const std::string> inputs, io::Writer& out, const Passphrase& passphrase,
                        const Orx1Settings& settings, Control& control);

// Unpacks the ORX1 archive read from `archive` (positioned at its first byte) into the new
// folder `destination`, which must not exist. Returns the number of bytes written into
// extracted files.
Result<std::uint64_t> unpack(io::Reader& archive, const staging::Destination& destination, const Passphrase& passphrase,
                             Control& control);

}  // namespace orx_archive_crypto::orx1
