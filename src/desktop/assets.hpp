// The web interface and the application manifest, compiled into the desktop program.
//
// The build runs the web build, stores each of its files Brotli-compressed in a
// generated table, and turns the manifest (web/manifest.json) into the constants below.
// The shell decompresses a file into a new buffer for every request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brevane_lib::assets {

struct EmbeddedFile {
    std::string_view path;                // "/index.html", "/assets/index-<hash>.js", ...
    std::string_view mime;                // "text/html", "text/javascript", "text/css"
    std::span<const std::uint8_t> brotli;  // the stored (compressed) bytes
    std::size_t size;                     // the size once decompressed
};

// Every embedded file, in path order.
std::span<const EmbeddedFile> embedded_files();
// The file stored under `path`, or nullptr.
const EmbeddedFile* find(std::string_view path);
// "sha256-<base64>" of each script the document loads, for the served security policy.
std::span<const std::string_view> script_hashes();

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};
// The page's own background (the theme's background colour) in its light or its dark scheme:
// what the window shows until the page has painted, so that it never flashes another colour.
Colour page_background(bool dark);

}  // namespace brevane_lib::assets

namespace brevane_lib::manifest {

extern const std::string_view product_name;       // "Brevane": also the window title
extern const std::string_view version;            // "1.1.0"
extern const std::string_view short_description;
extern const std::string_view long_description;
extern const std::string_view content_security_policy;
extern const std::string_view window_label;       // "main"
// The commands the window may call: exactly the 18 names.
std::span<const std::string_view> permitted_commands();
// The default window icon: 32 x 32 RGBA.
inline constexpr int icon_size = 32;
std::span<const std::uint8_t> icon_rgba();

}  // namespace brevane_lib::manifest
