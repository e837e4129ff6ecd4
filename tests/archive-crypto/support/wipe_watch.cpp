/*
 * Installs a hook that runs before each library wipe and counts regions holding the secret; the
 * destructor removes it so no later wipe calls a destroyed watch.
 */
#include "archive-crypto/support/wipe_watch.hpp"

#include <string_view>

#include "orx_archive_crypto/io.hpp"

namespace orx_test {

WipeWatch::WipeWatch(std::string secret) : secret_(std::move(secret)) {
    orx_archive_crypto::io::test_seam::before_wipe = [this](const void* p, std::size_t n) {
        if (std::string_view(static_cast<const char*>(p), n).find(secret_) != std::string_view::npos) ++seen_;
    };
}

WipeWatch::~WipeWatch() { orx_archive_crypto::io::test_seam::before_wipe = nullptr; }

}  // namespace orx_test
