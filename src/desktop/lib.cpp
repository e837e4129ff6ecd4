#include "desktop/lib.hpp"

#include <cstring>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "desktop/assets.hpp"
#include "desktop/close.hpp"
#include "desktop/commands.hpp"
#include "desktop/email.hpp"
#include "desktop/fatal.hpp"
#include "desktop/launch.hpp"

namespace brevane_lib {

namespace {

constexpr std::size_t context_stack_size = 8u * 1024 * 1024;

shell::Context build_context_on_own_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (int err = pthread_attr_setstacksize(&attr, context_stack_size); err != 0)
        lib::fatal("unable to create thread with 8MiB stack", std::strerror(err));
    shell::Context context;
    pthread_t thread;
    int err = pthread_create(
        &thread, &attr,
        [](void* out) -> void* {
            pthread_setname_np(pthread_self(), "app-context");
            *static_cast<shell::Context*>(out) = lib::inner();
            return nullptr;
        },
        &context);
    pthread_attr_destroy(&attr);
    if (err != 0) lib::fatal("unable to create thread with 8MiB stack", std::strerror(err));
    pthread_join(thread, nullptr);
    return context;
}

}  // namespace

void run(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // Read before anything else: the window must not appear until standard input has ended.
    args = commands::piped_paths(std::move(args), STDIN_FILENO);

    shell::Builder builder;
    builder.plugin_dialogs();
    commands::register_(builder, args);
    builder.setup(lib::create_main_window);

    shell::Context context = build_context_on_own_thread();
    auto app = std::move(builder).build(context);
    if (!app) lib::fatal("the app failed to start", app.error());
    // A desktop session that ends (log-out, shut-down) must not leave half-written
    // archives or extracted plaintext behind: it closes as a confirmed close does.
    close::close_on_session_end(**app, std::string(lib::main_window_label));
    (*app)->run(lib::on_run_event);
}

}  // namespace brevane_lib

namespace brevane_lib::lib {

shell::Context inner() {
    shell::Context context;
    context.product_name = manifest::product_name;
    context.version = manifest::version;
    context.content_security_policy = manifest::content_security_policy;
    context.window_label = manifest::window_label;
    context.permitted_commands = manifest::permitted_commands();
    context.icon_rgba = manifest::icon_rgba();
    context.icon_size = manifest::icon_size;
    context.find_file = &assets::find;
    context.script_hashes = assets::script_hashes();
    context.page_background_light = assets::page_background(false);
    context.page_background_dark = assets::page_background(true);
    context.scripts_after_first_paint = true;
    return context;
}

std::expected<void, std::string> create_main_window(shell::App& app) {
    shell::WindowSpec spec;
    spec.label = std::string(main_window_label);
    // Started to open an archive, the window opens on the Extract page: its own document, whose
    // markup already shows that page, at the route that selects it. Never Encrypt first.
    const auto& launch = app.state<commands::Launch>().request;
    spec.page = launch.action == commands::LaunchAction::Open ? "extract.html#unlock" : "index.html";
    // The built page was made before anything was chosen. Started with paths, the document says
    // it awaits them: its stylesheet hides what would say nothing is chosen until the page has
    // applied the launch.
    if (launch.action) spec.root_attribute = "data-awaiting-launch";
    spec.title = std::string(app.context().product_name);
    spec.width = main_window_width;
    spec.height = main_window_height;
    auto window = app.create_window(spec);
    if (!window) return std::unexpected(window.error());
    return {};
}

void on_run_event(shell::App& app, shell::RunEvent event) {
    if (event == shell::RunEvent::Exit) app.state<email::EmailStore>().forget();
}

}  // namespace brevane_lib::lib
