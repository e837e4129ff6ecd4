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

// A bidirectional control left open reverses the rest of the line on a terminal that
// honours it, and a line or paragraph separator splits the line for a reader that honours
// it; each shows as "\u" and the four lower-case hex digits of its code point.
TEST(Shown, CharactersThatReorderOrSplitALineAreEscaped) {
    struct Case { std::string text; std::string shown; };
    const Case cases[] = {
        {"evil\u202etxt.exe", "evil\\u202etxt.exe"},
        {"one\u2028two\u2029three", "one\\u2028two\\u2029three"},
        // Every bidirectional mark, embedding, override and isolate, Arabic's mark included.
        {"\u061c|\u200e|\u200f", "\\u061c|\\u200e|\\u200f"},
        {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        // A name spelling the escape itself stays apart from the character it stands for.
        {"\\u202e", "\\\\u202e"},
        // Their neighbours reorder and split nothing and stay: Arabic punctuation and letters,
        // zero-width spaces and joiners, dashes and quotes, the narrow no-break space, the
        // word joiner, and the code points either side of the isolates.
        {"\u061b\u061d\u0627\u0644", "\u061b\u061d\u0627\u0644"},
        {"\u200b\u200c\u200d\u2010\u201c\u2027\u202f", "\u200b\u200c\u200d\u2010\u201c\u2027\u202f"},
        {"\u2060\u2065\u206a", "\u2060\u2065\u206a"},
        // Characters whose UTF-8 shares the lead bytes of those escaped.
        {"\u2020\u2030\u2070\u20ac \u0600\u063a", "\u2020\u2030\u2070\u20ac \u0600\u063a"},
        // Ill-formed UTF-8 that begins like one of them is still U+FFFD.
        {"\xe2\x80", "\xef\xbf\xbd"},
        {"\xe2\x80\n", "\xef\xbf\xbd\\n"},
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
