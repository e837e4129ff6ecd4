/*
 * Builds the test page's embedded files once, on first use, by compressing three fixed texts with
 * Brotli and pairing each with its path, MIME type and uncompressed size. Lookup by path is a
 * linear scan over these entries. The page script gives each page load a random token. The page's
 * channel callback ignores any message carrying another load's token, so a reloaded page gets no
 * replies meant for the page it replaced. No script hashes are given.
 */
#include "test_page.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace brevane_test {
namespace {

// A module script and an inline script each set their own flag on window, so a test can see which
// of the two ran.
constexpr std::string_view index_html = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>Brevane</title>
<script type="module" crossorigin src="/assets/app.js"></script>
<script>window.inlineRan = true;</script>
</head>
<body><div id="root"></div></body>
</html>
)";

// A page that never shows any text: its window is shown only by the time limit.
constexpr std::string_view blank_html = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>blank</title></head><body></body></html>
)";

// invoke posts the command and its arguments as JSON, and then returns the value from the reply or
// throws the reply's error. channel registers a callback under a new id and returns that id
// together with the page token.
constexpr std::string_view app_js = R"(const PAGE = String(Math.random());
const callbacks = new Map();
let next = 1;
Object.defineProperty(window, '__brevaneChannel', {
  value: (id, page, text) => { if (page === PAGE) callbacks.get(id)?.(JSON.parse(text)); },
});
window.bridge = Object.freeze({
  async invoke(command, args = {}) {
    const reply = JSON.parse(await window.webkit.messageHandlers.brevane.postMessage(JSON.stringify({ command, args })));
    if (reply.ok) return reply.value;
    throw reply.error;
  },
  channel(callback) {
    const id = next++;
    callbacks.set(id, callback);
    return { __channel: id, page: PAGE };
  },
});
window.moduleRan = true;
document.getElementById('root').textContent = 'test page';
)";

struct Stored {
    std::vector<std::vector<std::uint8_t>> compressed;
    std::vector<brevane_lib::assets::EmbeddedFile> files;
};

std::vector<std::uint8_t> compress(std::string_view text) {
    // The buffer has room for the encoder's worst case. The size is then shrunk to the bytes
    // actually written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

const Stored& stored() {
    // Static initialisation runs the lambda once, even when several threads ask at the same time.
    static const Stored s = [] {
        Stored st;
        const std::pair<std::string_view, std::string_view> raw[] = {
            {"/assets/app.js", app_js}, {"/blank.html", blank_html}, {"/index.html", index_html}};
        const std::string_view mimes[] = {"text/javascript", "text/html", "text/html"};
        constexpr int count = 3;
        st.compressed.reserve(count);
        for (int i = 0; i < count; ++i) st.compressed.push_back(compress(raw[i].second));
        // The file entries are made only after every compressed buffer exists, and the mimes array
        // follows the order of raw.
        for (int i = 0; i < count; ++i)
            st.files.push_back({raw[i].first, mimes[i], st.compressed[i], raw[i].second.size()});
        return st;
    }();
    return s;
}

}  // namespace

std::span<const brevane_lib::assets::EmbeddedFile> page_files() { return stored().files; }

const brevane_lib::assets::EmbeddedFile* page_find(std::string_view path) {
    for (const auto& f : stored().files)
        if (f.path == path) return &f;
    return nullptr;
}

std::span<const std::string_view> page_script_hashes() { return {}; }

}  // namespace brevane_test
