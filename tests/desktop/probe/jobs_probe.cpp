// The desktop program's own state, commands and close guard, showing the small test page
// (which lets the test hook open channels) instead of the web interface. The integration
// test drives jobs and the close question through it.
#include <string>
#include <vector>

#include "desktop/commands.hpp"
#include "desktop/lib.hpp"
#include "desktop/shell/app.hpp"
#include "test_page.hpp"

using namespace brevane_lib;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    shell::Builder builder;
    builder.plugin_dialogs();
    commands::register_(builder, args);
    builder.setup(lib::create_main_window);
    shell::Context context = lib::inner();
    context.find_file = &brevane_test::page_find;
    context.script_hashes = {};
    auto app = std::move(builder).build(context);
    if (!app) return 2;
    (*app)->run(lib::on_run_event);
}
