// The EFF large word list, compiled into the library from data/eff_large_wordlist.txt
// by the build (cmake/embed_wordlist.cmake): 7,776 words in the published order.
#pragma once

#include <array>
#include <string_view>

namespace orx_archive_crypto::passphrase::detail {
extern const std::array<std::string_view, 7776> kWords;
}
