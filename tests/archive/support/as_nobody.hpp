// Running a piece of a test as an ordinary user: tests run as root in CI, and root may
// read, list and delete where users may not.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brevane_test {

// The user and group id of "nobody".
inline constexpr unsigned kNobody = 65534;

// Runs `work` in a forked child that acts as the user and group nobody, and gives back
// the text `work` returned. The child runs this test program's own image, so nothing is
// executed from the checkout, and it starts in "/": the checkout may sit in a folder that
// nobody cannot enter, so everything `work` touches must be in a scratch folder open to it
// (under the system's temporary folder). Nothing when this process cannot act as another
// user (it is not root); the caller then skips.
std::optional<std::string> as_nobody(const std::function<std::string()>& work);

}  // namespace brevane_test
