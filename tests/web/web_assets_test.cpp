// The embedded page as the shell will serve it: every file decompresses to its stated
// size, the document loads exactly the embedded script and stylesheet and nothing inline,
// the policy hash matches the script, and the manifest's values reach what shows them.
#include "desktop/assets.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/bridge_contract.hpp"

namespace assets = brevane_lib::assets;
namespace manifest = brevane_lib::manifest;

namespace {

// The buffer is sized to the stated size. A shorter stream shows up as a decoded-count mismatch,
// and the resize trims the buffer so later checks see only what was decoded.
std::string decompress(const assets::EmbeddedFile& file) {
    std::string out(file.size, '\0');
    size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << file.path;
    EXPECT_EQ(decoded, file.size) << file.path;
    out.resize(decoded);
    return out;
}

// Returns the digest in the "sha256-<base64>" source form. The 32-byte digest encodes to 44
// characters, padding included, so 64 bytes is room enough. EVP_EncodeBlock's return value leaves
// out the terminating NUL.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char b64[64] = {};
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

// A second match records a failure but still replaces the first, so the last match is returned;
// nullptr is returned when no file matches.
const assets::EmbeddedFile* only_file_ending(std::string_view suffix) {
    const assets::EmbeddedFile* found = nullptr;
    for (const auto& f : assets::embedded_files()) {
        if (f.path.ends_with(suffix)) {
            EXPECT_EQ(found, nullptr) << "more than one file ending in " << suffix;
            found = &f;
        }
    }
    return found;
}

}  // namespace

// The documents the window can start on: Encrypt, and Extract when started to open an archive.
const std::vector<std::string_view> documents{"/extract.html", "/index.html"};

TEST(WebAssets, TableHoldsTheDocumentsOneScriptAndOneStylesheetInPathOrder) {
    const auto files = assets::embedded_files();
    // Four entries are expected: the two documents, one hashed script and one hashed stylesheet.
    ASSERT_EQ(files.size(), 4u);
    const std::regex hashed(R"(/assets/index-[A-Za-z0-9_-]{8}\.(js|css))");
    std::vector<std::string_view> paths;
    for (const auto& f : files) {
        paths.push_back(f.path);
        if (std::ranges::find(documents, f.path) != documents.end()) {
            EXPECT_EQ(f.mime, "text/html");
        } else {
            EXPECT_TRUE(std::regex_match(std::string(f.path), hashed)) << f.path;
            EXPECT_EQ(f.mime, f.path.ends_with(".js") ? "text/javascript" : "text/css");
        }
        // Every file must be smaller compressed than its stated size.
        EXPECT_LT(f.brotli.size(), f.size) << f.path << " is stored compressed";
        EXPECT_EQ(decompress(f).size(), f.size);
    }
    // Paths must be in ascending byte order.
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

// Only whole, exact paths match: a missing leading slash, a trailing slash, a fragment or a bare
// directory all give nullptr.
TEST(WebAssets, FindLooksUpExactKeysOnly) {
    for (const auto& f : assets::embedded_files()) EXPECT_EQ(assets::find(f.path), &f);
    for (std::string_view missing :
         {"", "/", "index.html", "/index.htm", "/index.html/", "/extract.html#unlock", "/assets/", "/zzz"})
        EXPECT_EQ(assets::find(missing), nullptr) << missing;
}

TEST(WebAssets, DocumentsLoadTheEmbeddedScriptAndStylesheetAndNothingInline) {
    for (std::string_view path : documents) {
        SCOPED_TRACE(path);
        const auto* doc = assets::find(path);
        ASSERT_NE(doc, nullptr);
        const std::string html = decompress(*doc);
        const auto* script = only_file_ending(".js");
        const auto* style = only_file_ending(".css");
        ASSERT_NE(script, nullptr);
        ASSERT_NE(style, nullptr);

        EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
        EXPECT_NE(html.find("<title>Brevane</title>"), std::string::npos);
        // The first page's markup is in the document: it is drawn before the script runs, and
        // hidden from assistive technologies until the script has applied the launch request.
        EXPECT_EQ(html.find("<div id=\"root\" aria-hidden=\"true\"></div>"), std::string::npos);
        EXPECT_NE(html.find("<div id=\"root\" aria-hidden=\"true\"><"), std::string::npos);
        EXPECT_NE(html.find(">Encrypt</h1>"), std::string::npos);
        EXPECT_NE(html.find(">Extract</h1>"), std::string::npos);

        // Every script element is the embedded module, loaded with crossorigin, with no body.
        const std::regex script_tag(R"(<script\b([^>]*)>([\s\S]*?)</script>)");
        std::vector<std::string> sources;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator(); ++it) {
            const std::string attrs = (*it)[1];
            EXPECT_EQ((*it)[2].str(), "") << "inline script";
            EXPECT_NE(attrs.find("type=\"module\""), std::string::npos);
            EXPECT_NE(attrs.find("crossorigin"), std::string::npos);
            std::smatch src;
            ASSERT_TRUE(std::regex_search(attrs, src, std::regex(R"re(src="([^"]*)")re")));
            sources.push_back(src[1]);
        }
        // Exactly one script element may exist, and its src must be the embedded script's path.
        EXPECT_EQ(sources, std::vector<std::string>{std::string(script->path)});

        const std::regex link_tag(R"(<link\b[^>]*rel="stylesheet"[^>]*>)");
        std::vector<std::string> styles;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), link_tag); it != std::sregex_iterator(); ++it) {
            const std::string tag = it->str();
            EXPECT_NE(tag.find("crossorigin"), std::string::npos);
            std::smatch href;
            ASSERT_TRUE(std::regex_search(tag, href, std::regex(R"re(href="([^"]*)")re")));
            styles.push_back(href[1]);
        }
        EXPECT_EQ(styles, std::vector<std::string>{std::string(style->path)});

        // Catches any attribute named on… inside a tag, such as onclick=, anywhere in the
        // document.
        EXPECT_FALSE(std::regex_search(html, std::regex(R"(<[^>]+\son[a-zA-Z]+\s*=)"))) << "inline event handler";
    }
}

TEST(WebAssets, ScriptHashesAreTheSha256OfEachEmbeddedScript) {
    std::set<std::string> expected;
    for (const auto& f : assets::embedded_files())
        if (f.mime == "text/javascript") expected.insert(sha256_source(decompress(f)));
    const auto hashes = assets::script_hashes();
    const std::set<std::string> actual(hashes.begin(), hashes.end());
    // Checking the count as well as the set also catches a hash listed twice.
    EXPECT_EQ(hashes.size(), 1u);
    EXPECT_EQ(actual, expected);
}

// The menu entry shows the program by the manifest's name and description.
TEST(WebManifest, TheMenuEntryNamesAndDescribesTheProgramAsTheManifestDoes) {
    std::ifstream in(BREVANE_SOURCE_DIR "/packaging/linux/brevane.desktop");
    ASSERT_TRUE(in) << "no desktop entry";
    std::map<std::string, std::string> entry;
    // Each line is split at its first '='. Section headers without '=' are skipped, and a repeated
    // key keeps its last value.
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) entry[line.substr(0, eq)] = line.substr(eq + 1);
    EXPECT_EQ(entry["Name"], manifest::product_name);
    EXPECT_EQ(entry["Comment"], manifest::short_description);
}

// The desktop program and the command-line program are one release.
TEST(WebManifest, TheDesktopProgramHasTheCommandLineProgramsVersion) {
    // Runs the command-line program and reads its standard output until EOF; pclose returning 0
    // means it exited with status 0.
    std::FILE* out = popen(BREVANE_ORX_ZIP " --version", "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    EXPECT_EQ(pclose(out), 0);
    EXPECT_EQ(text, "orx-zip " + std::string(manifest::version) + "\n");
}

// The window grants exactly the commands of the bridge's one list, each once.
TEST(WebManifest, PermitsExactlyTheListedCommands) {
    // Sorting both sides makes order irrelevant, while a command granted twice would still
    // lengthen the vector and fail.
    const auto commands = manifest::permitted_commands();
    std::vector<std::string> permitted(commands.begin(), commands.end());
    std::sort(permitted.begin(), permitted.end());
    EXPECT_EQ(permitted, brevane_test::contract_command_names());
}

TEST(WebManifest, IconIsAnOpaque1F4E79Square) {
    const auto icon = manifest::icon_rgba();
    ASSERT_EQ(manifest::icon_size, 32);
    // 32 × 32 pixels at 4 bytes each gives 4096 bytes.
    ASSERT_EQ(icon.size(), 4096u);
    for (size_t i = 0; i < icon.size(); i += 4) {
        ASSERT_EQ(icon[i], 0x1F) << i;
        ASSERT_EQ(icon[i + 1], 0x4E) << i;
        ASSERT_EQ(icon[i + 2], 0x79) << i;
        ASSERT_EQ(icon[i + 3], 0xFF) << i;
    }
}

// For 210 20% 98%, chroma is (1 − |2·0.98 − 1|)·0.2 = 0.008 and the base is 0.976. That gives
// (0.976, 0.980, 0.984) × 255, which rounds to 249, 250, 251; the dark value works out the same
// way to 13, 15, 20.
TEST(WebAssets, PageBackgroundIsTheThemesBackgroundInEachScheme) {
    // The theme's --background, 210 20% 98% and 223 21% 6.5%, as the page draws it.
    EXPECT_EQ(assets::page_background(false), (assets::Colour{249, 250, 251}));
    EXPECT_EQ(assets::page_background(true), (assets::Colour{13, 15, 20}));
}
