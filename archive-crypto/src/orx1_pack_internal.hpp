// The packing steps after the header: shared by `pack_paths` and by tests that need a
// fixed salt and nonce prefix (or costs below the writer's floor) to reproduce known files.
#pragma once

#include <span>
#include <string>

#include "orx_archive_crypto/orx1.hpp"

namespace orx_archive_crypto::orx1::detail {

// Counts and announces the inputs, writes their tar stream through `writer`, seals the
// final chunk and flushes `out` (the output below `writer`).
Result<void> pack_into(std::span<const std::string> inputs, Orx1Writer& writer, io::Writer& out, Control& control);
// The same with the inputs counted already (`totals`: the count's result), reading files
// on `threads` threads (the operation's setting, taken when it started).
Result<void> pack_counted(std::span<const std::string> inputs, Result<control::Totals> totals, Orx1Writer& writer,
                          io::Writer& out, Control& control, std::size_t threads);

}  // namespace orx_archive_crypto::orx1::detail
