/*
 * Tests cli::parse with tables of argument lists, each row checking either the exact error
 * sentence or the parsed command by equality. It also checks the start, the end and one option
 * line of cli::kUsage. Each row runs under SCOPED_TRACE so a failure prints its arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.hpp"

namespace cli = brevane_lib::cli;
using Args = std::vector<std::string>;

namespace {

// Gives the error sentence of a parse that should fail. If the parse succeeds instead, a non-fatal
// failure is recorded and an empty string is returned, so the caller's comparison fails as well.
std::string error_of(const Args& args) {
    auto r = cli::parse(args);
    EXPECT_FALSE(r.has_value()) << "parsed although an error was expected";
    return r ? std::string() : r.error();
}

// The rows fix the order of checks: a missing option value beats a repeated option, and an unknown
// option beats both an unknown command and a help option (inspect --zap --help). Only then are the
// command word and its argument counts judged.
TEST(Parse, BadCommandLinesGiveTheirSentence) {
    struct Case { Args args; const char* sentence; };
    // Command words match case-sensitively (Encrypt is refused). Byte sequences that are not valid
    // UTF-8, such as a lone 0xFF or a cut-off 0xC3, appear in the sentence as EF BF BD, the UTF-8
    // form of U+FFFD.
    const Case cases[] = {
        {{}, "Name a command."},
        {{"extract", "a.orxz", "-o"}, "-o needs a path after it."},
        {{"encrypt", "a", "--output"}, "--output needs a path after it."},
        {{"extract", "a.orxz", "--output", "x", "--output", "y"}, "--output is given twice."},
        {{"extract", "a.orxz", "--output", "x", "-o", "y"}, "-o is given twice."},
        // The missing path is noticed before the repetition.
        {{"extract", "a.orxz", "-o", "x", "-o"}, "-o needs a path after it."},
        // Options are judged before the command word.
        {{"bogus", "--zap"}, "Unknown option --zap."},
        {{"inspect", "--zap", "--help"}, "Unknown option --zap."},
        {{"encrypt", "a", "--version"}, "Unknown option --version."},
        {{"encrypt", "a", "-V"}, "Unknown option -V."},
        {{"encrypt", "--Zip", "a"}, "Unknown option --Zip."},
        {{"encrypt", "a", "--output=x"}, "Unknown option --output=x."},
        {{"version"}, "Unknown command version."},
        {{"--zip", "encrypt", "a"}, "Unknown command --zip."},
        {{"Encrypt", "a"}, "Unknown command Encrypt."},
        {{""}, "Unknown command ."},
        {{"encrypt"}, "encrypt needs at least one file or folder."},
        {{"encrypt", "--zip", "-f", "--"}, "encrypt needs at least one file or folder."},
        {{"extract", "a.zip", "--zip", "b.zip"}, "--zip is only for encrypt."},
        {{"extract", "--zip"}, "--zip is only for encrypt."},
        {{"extract"}, "extract needs the archive to open."},
        {{"inspect"}, "inspect needs the archive to open."},
        {{"extract", "a", "b"}, "extract takes one archive."},
        {{"inspect", "a", "b"}, "inspect takes one archive."},
        {{"inspect", "a.orxz", "--force"}, "inspect takes only the archive."},
        {{"inspect", "a.orxz", "-o", "x"}, "inspect takes only the archive."},
        {{"inspect", "a.orxz", "--passphrase-stdin"}, "inspect takes only the archive."},
        {{"inspect", "--zip"}, "inspect takes only the archive."},
        // An empty path names nothing: refused as the command line's fault.
        {{"extract", ""}, "extract needs the archive to open, not an empty path."},
        {{"inspect", ""}, "inspect needs the archive to open, not an empty path."},
        {{"extract", "", "-o", ""}, "extract needs the archive to open, not an empty path."},
        {{"encrypt", "", "a"}, "encrypt needs files or folders, not an empty path."},
        {{"encrypt", "a", "--", ""}, "encrypt needs files or folders, not an empty path."},
        {{"encrypt", "a", "-o", ""}, "-o needs a path after it, not an empty one."},
        {{"extract", "a.orxz", "--output", ""}, "--output needs a path after it, not an empty one."},
        // Invalid bytes show as U+FFFD in a sentence.
        {{"encrypt", "a", "-\xff"}, "Unknown option -\xEF\xBF\xBD."},
        {{"b\xC3", "x"}, "Unknown command b\xEF\xBF\xBD."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(error_of(c.args), c.sentence);
    }
}

// Encrypt's third field is the --zip flag, and -o and --output fill the same output field, so all
// three word orders must give an equal command.
TEST(Parse, OptionsMayStandAnywhereAfterTheWord) {
    cli::Command want = cli::Encrypt{{"report.pdf"}, "out.orxz", true, false, false};
    EXPECT_EQ(cli::parse({"encrypt", "report.pdf", "-o", "out.orxz", "--zip"}), want);
    EXPECT_EQ(cli::parse({"encrypt", "--zip", "-o", "out.orxz", "report.pdf"}), want);
    EXPECT_EQ(cli::parse({"encrypt", "--zip", "report.pdf", "--output", "out.orxz"}), want);
}

TEST(Parse, GoodCommandLines) {
    struct Case { Args args; cli::Command want; };
    // Repeating -f or --passphrase-stdin is accepted, unlike -o. A "--" ends option handling, so a
    // later "--" or "-h" is an input. A help or version option before "--" wins over an unknown
    // command and over extra arguments.
    const Case cases[] = {
        {{"encrypt", "a", "b/", "c"}, cli::Encrypt{{"a", "b/", "c"}, {}, false, false, false}},
        {{"encrypt", "-f", "-f", "--passphrase-stdin", "a", "--force", "--passphrase-stdin"},
         cli::Encrypt{{"a"}, {}, false, true, true}},
        {{"encrypt", "--", "-notes.txt", "--zip"}, cli::Encrypt{{"-notes.txt", "--zip"}, {}, false, false, false}},
        {{"encrypt", "-"}, cli::Encrypt{{"-"}, {}, false, false, false}},
        {{"encrypt", "a", "--", "--"}, cli::Encrypt{{"a", "--"}, {}, false, false, false}},
        // "-o" takes the next argument whatever it looks like.
        {{"extract", "a.orxz", "-o", "--force"}, cli::Extract{"a.orxz", "--force", false, false}},
        {{"encrypt", "a", "-o", "--"}, cli::Encrypt{{"a"}, "--", false, false, false}},
        {{"extract", "--passphrase-stdin", "a.zip", "-f"}, cli::Extract{"a.zip", {}, true, true}},
        {{"extract", "--", "-a.zip"}, cli::Extract{"-a.zip", {}, false, false}},
        {{"inspect", "a.orxz"}, cli::Inspect{"a.orxz"}},
        {{"help"}, cli::Help{}},
        {{"-h"}, cli::Help{}},
        {{"--help", "anything", "at", "all"}, cli::Help{}},
        {{"bogus", "-h"}, cli::Help{}},
        {{"inspect", "a", "b", "--help"}, cli::Help{}},
        {{"extract", "--zip", "-h"}, cli::Help{}},
        // After "--" a help option is only a name.
        {{"encrypt", "--", "-h"}, cli::Encrypt{{"-h"}, {}, false, false, false}},
        {{"--version"}, cli::Version{}},
        {{"-V", "whatever"}, cli::Version{}},
        {{"--version", "--zip", "-o", "x"}, cli::Version{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = cli::parse(c.args);
        // ASSERT stops the test here, so *r is never read from a failed parse, and the error
        // sentence is printed.
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, c.want);
    }
}

// Bytes that are not valid UTF-8 reach inputs and output unchanged; only error sentences replace
// them.
TEST(Parse, PathsKeepTheirBytes) {
    const std::string name = "caf\xe9-\xff.txt";
    auto r = cli::parse({"encrypt", name, "-o", "out\xfe.orxz"});
    ASSERT_TRUE(r.has_value());
    // std::get throws bad_variant_access if parse produced another kind of command.
    const auto& e = std::get<cli::Encrypt>(*r);
    ASSERT_EQ(e.inputs.size(), 1u);
    EXPECT_EQ(e.inputs[0], name);
    EXPECT_EQ(*e.output, "out\xfe.orxz");
}

// The whole text, as the program prints it, is compared in orx_zip_e2e.py (CommandLine).
TEST(Usage, OpensWithTheCommandsAndEndsWithTheExitCodesWithoutALineFeed) {
    // Only the edges and one option line are checked here: the text must end on the exit-code
    // sentence with no line feed, and the --force line must stand on its own line with exactly the
    // spacing shown.
    const std::string_view u = cli::kUsage;
    EXPECT_NE(u.back(), '\n');
    EXPECT_TRUE(u.starts_with("Usage:\n  orx-zip encrypt <files or folders...> [-o <archive>]"));
    EXPECT_TRUE(u.ends_with("\n\nExit codes: 0 ok, 2 wrong passphrase, 3 damaged or incomplete, "
                            "4 unsupported, 1 anything else."));
    EXPECT_NE(u.find("\n--force             Replace an archive, file or folder that is already there.\n"),
              std::string_view::npos);
}

}  // namespace
