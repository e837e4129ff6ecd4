/*
 * Turns the argument list into one Command or one error sentence in two stages: a single pass
 * sorts the arguments after the command word into flags, an optional output path and positional
 * paths, then the command word chooses which of these it accepts and builds its struct. Every
 * option is read before the word is judged, and "--" makes every later argument positional.
 */
#include "cli/args.hpp"

#include <utility>

#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::cli {

using orx_archive_crypto::error::lossy_utf8;

// The raw string starts right after its opening delimiter and ends on the exit-code line, so the
// text has no leading or trailing line feed.
const std::string_view kUsage =
    R"(Usage:
  orx-zip encrypt <files or folders...> [-o <archive>] [--zip] [--passphrase-stdin] [--force]
  orx-zip extract <archive> [-o <folder>] [--passphrase-stdin] [--force]
  orx-zip inspect <archive>

encrypt     Encrypts files and folders into one archive (default: <name>.orxz beside the input).
            A passphrase is generated and shown once, unless --passphrase-stdin gives one.
            --zip writes a standard AES-256 zip that 7-Zip, WinRAR and Keka open.
extract     Decrypts an archive into a folder (default: the folder the archive is in).
            A zip with nothing encrypted extracts without asking for a passphrase. A ZipCrypto zip
            is extracted with a warning that its encryption is weak; none is ever written.
inspect     Says which format an archive is and whether this app opens it. No passphrase needed.

--force             Replace an archive, file or folder that is already there.
--passphrase-stdin  Read the passphrase from the first line of standard input.

Exit codes: 0 ok, 2 wrong passphrase, 3 damaged or incomplete, 4 unsupported, 1 anything else.)";

namespace {

// The result converts to any std::expected whose error type is std::string, so every failure path
// can return it whatever the value type.
std::unexpected<std::string> error(std::string sentence) {
    return std::unexpected<std::string>(std::move(sentence));
}

// Extract and inspect name exactly one archive.
std::expected<std::string, std::string> one_archive(const std::string& word,
                                                 std::vector<std::string>& positional) {
    // Checked in order (none, more than one, empty), so "a" plus an empty path reports "takes one
    // archive." rather than the empty path.
    if (positional.empty()) return error(word + " needs the archive to open.");
    if (positional.size() > 1) return error(word + " takes one archive.");
    // An empty path names no file at all; it is a slip on the command line, not a file
    // that is missing.
    if (positional.front().empty()) return error(word + " needs the archive to open, not an empty path.");
    // Moves the path out of the caller's vector, which must not be read for it afterwards.
    return std::move(positional.front());
}

// The path after "-o" (as the option was written), when it is empty.
std::optional<std::string> empty_output(const std::optional<std::string>& output, const std::string& option) {
    // An absent output gives nothing; only one given and empty gives a sentence, naming the option
    // as written, e.g. "--output".
    if (output && output->empty()) return option + " needs a path after it, not an empty one.";
    return std::nullopt;
}

}  // namespace

std::expected<Command, std::string> parse(std::vector<std::string> arguments) {
    if (arguments.empty()) return error("Name a command.");
    // Options are judged before the command word, so a bad option wins over a bad word.
    const std::string word = lossy_utf8(arguments.front());

    std::vector<std::string> positional;
    std::optional<std::string> output;
    std::string output_option;  // "-o" or "--output", as written
    bool zip = false, force = false, passphrase_stdin = false, options_ended = false;

    // Index 0 is the command word and is never read as an option, so "--help" there is matched as
    // a word at the end instead.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string& arg = arguments[i];
        // A lone "-" and an empty argument count as paths, and after "--" every argument does.
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(std::move(arg));
            continue;
        }
        if (arg == "--") {
            options_ended = true;
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 == arguments.size()) return error(arg + " needs a path after it.");
            // The next argument is taken whatever it looks like, so "-o --zip" writes to "--zip";
            // the repeat check comes after, so "-o a -o" fails as needing a path.
            std::string path = std::move(arguments[++i]);
            if (output) return error(arg + " is given twice.");
            output = std::move(path);
            output_option = arg;
        } else if (arg == "-f" || arg == "--force") {
            force = true;
        } else if (arg == "--zip") {
            zip = true;
        } else if (arg == "--passphrase-stdin") {
            passphrase_stdin = true;
        } else if (arg == "-h" || arg == "--help") {
            // Returns before later options and the word are checked, so "bogus -h" still gives
            // Help.
            return Help{};
        } else {
            return error("Unknown option " + lossy_utf8(arg) + ".");
        }
    }

    // Reached only when every option was known and complete.
    if (word == "help" || word == "--help" || word == "-h") return Help{};
    if (word == "--version" || word == "-V") return Version{};
    if (word == "encrypt") {
        if (positional.empty()) return error("encrypt needs at least one file or folder.");
        for (const std::string& p : positional)
            if (p.empty()) return error("encrypt needs files or folders, not an empty path.");
        if (auto e = empty_output(output, output_option)) return error(std::move(*e));
        Encrypt e;
        for (std::string& p : positional) e.inputs.push_back(std::move(p));
        e.output = std::move(output);
        e.zip = zip;
        e.passphrase_stdin = passphrase_stdin;
        e.force = force;
        return e;
    }
    if (word == "extract") {
        // --passphrase-stdin and --force are accepted here; only --zip is refused.
        if (zip) return error("--zip is only for encrypt.");
        auto archive = one_archive(word, positional);
        if (!archive) return error(std::move(archive.error()));
        if (auto e = empty_output(output, output_option)) return error(std::move(*e));
        return Extract{std::move(*archive), std::move(output), passphrase_stdin, force};
    }
    if (word == "inspect") {
        // Any flag or output, even one that extract would take, is refused before the archive
        // count is checked.
        if (zip || passphrase_stdin || force || output) return error("inspect takes only the archive.");
        auto archive = one_archive(word, positional);
        if (!archive) return error(std::move(archive.error()));
        return Inspect{std::move(*archive)};
    }
    // The word has already gone through lossy_utf8, so its bytes can appear in the sentence.
    return error("Unknown command " + word + ".");
}

}  // namespace brevane_lib::cli
