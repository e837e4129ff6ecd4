// zlib's allocation callbacks for both directions: its window and buffers hold
// plaintext, so every block is wiped before it goes back.
#pragma once

#include <zlib.h>

namespace orx_archive_crypto::zip::detail {

void* wiping_alloc(void* opaque, uInt items, uInt size);
void wiping_free(void* opaque, void* block);

}  // namespace orx_archive_crypto::zip::detail
