// Watches the library's wipes for a secret: counts the regions that held it when they
// were overwritten.
#pragma once

#include <string>

namespace orx_test {

class WipeWatch {
public:
    explicit WipeWatch(std::string secret);
    ~WipeWatch();
    WipeWatch(const WipeWatch&) = delete;
    WipeWatch& operator=(const WipeWatch&) = delete;
    // How many wiped regions held the secret so far.
    int seen() const { return seen_; }

private:
    std::string secret_;
    int seen_ = 0;
};

}  // namespace orx_test
