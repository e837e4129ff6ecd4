// The embedded files and manifest while the web build is not part of the tree: the test
// page, with the manifest's real values.
#include <array>

#include "test_page.hpp"

namespace brevane_lib::assets {
std::span<const EmbeddedFile> embedded_files() { return brevane_test::page_files(); }
const EmbeddedFile* find(std::string_view path) { return brevane_test::page_find(path); }
std::span<const std::string_view> script_hashes() { return brevane_test::page_script_hashes(); }
// The test page is unstyled: the browser's own white or black.
Colour page_background(bool dark) { return dark ? Colour{0, 0, 0} : Colour{255, 255, 255}; }
}  // namespace brevane_lib::assets

namespace brevane_lib::manifest {

const std::string_view product_name = "Brevane";
const std::string_view version = "1.1.0";
const std::string_view short_description = "Encrypts and extracts passphrase-encrypted archives";
const std::string_view long_description =
    "Encrypts and extracts passphrase-encrypted archives on this computer. Nothing leaves the machine.";
const std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'";
const std::string_view window_label = "main";

namespace {
constexpr std::array<std::string_view, 18> commands = {
    "cancel_job",  "check_passphrase", "compose_email", "forget_emails",  "hold_passphrase", "inspect_archive",
    "launch",      "list_folder",      "list_roots",    "pick_archive",   "pick_folder",     "pick_inputs",
    "read_emails", "show_in_folder",   "start_open",    "start_protect",  "stat_path",       "watch_drag_drop"};
constexpr auto icon = [] {
    std::array<std::uint8_t, icon_size * icon_size * 4> px{};
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = 0x1F;
        px[i + 1] = 0x4E;
        px[i + 2] = 0x79;
        px[i + 3] = 0xFF;
    }
    return px;
}();
}  // namespace

std::span<const std::string_view> permitted_commands() { return commands; }
std::span<const std::uint8_t> icon_rgba() { return icon; }

}  // namespace brevane_lib::manifest
