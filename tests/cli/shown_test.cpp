#include <gtest/gtest.h>

#include <string>

#include "cli/report.hpp"
#include "cli/shown.hpp"

namespace cli = brevane_lib::cli;
using brevane_lib::archive::Failure;
using brevane_lib::archive::FailureKind;

namespace {

TEST(Shown, ControlCharactersAndBackslashesAreEscaped) {
    struct Case { std::string text; std::string shown; };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"", ""},
        {"a\nb", "a\\nb"},
        {"x\r\x1b[2KAll files verified OK", "x\\r\\x1b[2KAll files verified OK"},
        {"tab\there", "tab\\there"},
        {"bell\x07", "bell\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1f\x7f", "\\x1f\\x7f"},
        {"c1\xc2\x80|\xc2\x85|\xc2\x9b[2J|\xc2\x9f", "c1\\x80|\\x85|\\x9b[2J|\\x9f"},
        // Backslashes are doubled, so an escape in a name cannot pass for an escaped control.
        {"a\\nb", "a\\\\nb"},
        {"\\\n", "\\\\\\n"},
        // Printable text beyond ASCII stays, U+00A0 (right after the C1 range) included.
        {"caf\xc3\xa9 \xc2\xa0\xc2\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91",
         "caf\xc3\xa9 \xc2\xa0\xc2\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91"},
        // Ill-formed UTF-8 shows as U+FFFD (one per maximal subpart), never as an escape; a
        // lone 0xC2 before a line feed is no C1 control.
        {"b\xff", "b\xef\xbf\xbd"},
        {"\x85", "\xef\xbf\xbd"},
        {"\xc2\n", "\xef\xbf\xbd\\n"},
        {"\xf0\x9f\x94", "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::shown(c.text), c.shown) << c.shown;
}

TEST(Shown, AFailureQuotingANameStaysOneLine) {
    const Failure failure{FailureKind::Exists,
                          "/tmp/x/a\nDone.\r\x1b[2K already exists. Choose another name or folder."};
    EXPECT_EQ(cli::failure_line(failure),
              "Already exists: /tmp/x/a\\nDone.\\r\\x1b[2K already exists. Choose another name or folder. "
              "Use --force to replace it.\n");
}

}  // namespace
