// Drives our shell under a display, with a test command handler, and prints what the page
// saw as lines "<STEP> <json>" on standard output; the integration test checks them.
//   main:    the page under the policy, refusals, answers, 2 x 2000 channel messages
//            sent from worker threads
//   drop:    files dragged in from another program (the driver drags once the probe
//            prints DROP-READY) reach the drop channel and never load as a page
//   navigation: a navigation outside the app is refused
//   other:   a second window with another label: even permitted commands are refused
//   foreign: a page from another origin in the main window: refused
//   blank:   a window whose page never shows any text is shown by the time limit (3 s)
// The shell's handlers are the real ones; only the commands are the probe's.
#include <cstdio>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/assets.hpp"
#include "desktop/commands.hpp"
#include "desktop/launch.hpp"
#include "desktop/shell/app.hpp"
#include "test_page.hpp"

using namespace brevane_lib;

namespace {

const char* main_script = R"JS(
const out = {};
const call = async (command, args = {}) => {
  try { return { ok: await window.bridge.invoke(command, args) }; } catch (e) { return { err: e }; }
};
out.moduleRan = window.moduleRan === true;
out.inlineRan = window.inlineRan === true;
out.frozen = Object.isFrozen(Object.prototype);
out.known = await call('launch', { any: 1 });
out.unknown = await call('no_such_command');
out.wrongCase = await call('Launch');
out.notHandled = await call('list_roots');
out.badArgs = await call('start_protect', { count: 'x' });
out.notCall = JSON.parse(await window.webkit.messageHandlers.brevane.postMessage('not json'));
const burst = (n) => new Promise((resolve) => {
  const got = [];
  const ch = window.bridge.channel((m) => { got.push(m.n); if (got.length === n) resolve(got); });
  window.bridge.invoke('start_protect', { count: n, onEvent: ch });
});
const [a, b] = await Promise.all([burst(2000), burst(2000)]);
const inOrder = (xs) => xs.length === 2000 && xs.every((x, i) => x === i);
out.channelsInOrder = inOrder(a) && inOrder(b);
out.popup = window.open('brevane://app/index.html') === null;
const r = await fetch('/index.html');
out.csp = r.headers.get('Content-Security-Policy');
out.type = r.headers.get('Content-Type');
out.missing = (await fetch('/nope.js').then((x) => x.status, () => 'failed'));
return JSON.stringify(out);
)JS";

const char* drop_script = R"JS(
const events = [];
await window.bridge.invoke('watch_drag_drop', { onEvent: window.bridge.channel((e) => events.push(e)) });
await window.bridge.invoke('pick_folder');  // the probe tells the driver to drag now
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
for (let i = 0; i < 400 && !events.some((e) => e.kind === 'drop'); i++) await sleep(50);
await sleep(300);
return JSON.stringify({ events, href: location.href });
)JS";

const char* refused_script = R"JS(
const reply = JSON.parse(await window.webkit.messageHandlers.brevane.postMessage(JSON.stringify({ command: 'launch', args: {} })));
return JSON.stringify({ reply, href: location.href });
)JS";

struct Probe {
    shell::App* app = nullptr;
    shell::Window* main = nullptr;
    shell::Window* other = nullptr;
    shell::Window* blank = nullptr;
    gint64 blank_made = 0;
    int step = 0;
    int remaining = 4;
};
Probe probe;

void report(const char* name, WebKitWebView* view, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
    if (!value) {
        std::printf("%s-ERROR %s\n", name, error ? error->message : "?");
        if (error) g_error_free(error);
    } else {
        char* text = jsc_value_to_string(value);
        std::printf("%s %s\n", name, text);
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

void finish_one() {
    if (--probe.remaining == 0) {
        probe.other->destroy();
        probe.blank->destroy();
        probe.main->destroy();
    }
}

void run_script(WebKitWebView* view, const char* script, GAsyncReadyCallback done) {
    webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr, nullptr, done, nullptr);
}

gboolean navigate_away(gpointer) {
    std::printf("NAVIGATION {\"uri\":\"%s\"}\n", webkit_web_view_get_uri(probe.main->web_view()));
    std::fflush(stdout);
    // Now show a page of another origin, going around the navigation lock as only a test
    // can: the bridge must still refuse it. (GLib matches handlers by id only together
    // with another criterion: the shell's has no data.)
    WebKitWebView* mv = probe.main->web_view();
    auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    g_signal_handlers_disconnect_matched(mv, match, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                                         nullptr, nullptr, nullptr);
    probe.step = 2;
    webkit_web_view_load_uri(mv, "foreign://elsewhere/page.html");
    finish_one();
    return G_SOURCE_REMOVE;
}

void after_drop(GObject* v, GAsyncResult* r, gpointer) {
    report("DROP", WEBKIT_WEB_VIEW(v), r);
    // Leaving the app must be refused: the page stays where it is.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(v), "location.href = 'file:///etc/passwd';", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    g_timeout_add(800, navigate_away, nullptr);
}

void on_main_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (probe.step == 0) {
        probe.step = 1;
        run_script(view, main_script, [](GObject* v, GAsyncResult* r, gpointer) {
            report("MAIN", WEBKIT_WEB_VIEW(v), r);
            run_script(WEBKIT_WEB_VIEW(v), drop_script, after_drop);
        });
    } else if (probe.step == 2) {
        probe.step = 3;
        run_script(view, refused_script, [](GObject* v, GAsyncResult* r, gpointer) {
            report("FOREIGN", WEBKIT_WEB_VIEW(v), r);
            finish_one();
        });
    }
}

void on_blank_shown(GtkWidget*, gpointer) {
    std::printf("BLANK {\"shownAfterMs\":%lld}\n",
                static_cast<long long>((g_get_monotonic_time() - probe.blank_made) / 1000));
    std::fflush(stdout);
    finish_one();
}

void on_other_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    run_script(view, refused_script, [](GObject* v, GAsyncResult* r, gpointer) {
        report("OTHER", WEBKIT_WEB_VIEW(v), r);
        finish_one();
    });
}

// The probe's commands: "launch" answers at once; "start_protect" answers and then sends
// `count` messages {"n": i} on its channel from a thread of its own; "watch_drag_drop" is
// the real one; "pick_folder" tells the driver that the page is waiting for a drop.
bool handle(shell::Invocation& call) {
    if (call.command() == "watch_drag_drop") return commands::dispatch(call);
    if (call.command() == "pick_folder") {
        std::printf("DROP-READY {}\n");
        std::fflush(stdout);
        call.resolve(nullptr);
        return true;
    }
    if (call.command() == "launch") {
        call.resolve("probe");
        return true;
    }
    if (call.command() == "start_protect") {
        auto count = shell::arg_u64(call, "count");
        if (!count) {
            call.reject(count.error());
            return true;
        }
        auto channel = shell::arg_channel(call, "onEvent");
        if (!channel) {
            call.reject(channel.error());
            return true;
        }
        std::thread([n = *count, ch = *channel] {
            for (std::uint64_t i = 0; i < n; ++i) ch.send("{\"n\":" + std::to_string(i) + "}");
        }).detach();
        call.resolve(nullptr);
        return true;
    }
    return false;
}

}  // namespace

int main() {
    shell::Builder builder;
    builder.invoke_handler(handle);
    builder.manage<commands::Drops>();
    builder.on_window_event([](shell::Window& window, shell::WindowEvent& event) {
        if (event.kind != shell::WindowEvent::Kind::CloseRequested &&
            commands::forward_drop(window.app().state<commands::Drops>(), event))
            event.take_drop();
    });
    builder.setup([](shell::App& app) -> std::expected<void, std::string> {
        probe.app = &app;
        auto main = app.create_window({"main", "index.html", "Probe", 400, 300, {}});
        auto other = app.create_window({"other", "index.html", "Probe other", 400, 300, {}});
        probe.blank_made = g_get_monotonic_time();
        auto blank = app.create_window({"blank", "blank.html", "Probe blank", 300, 200, {}});
        if (!main || !other || !blank) return std::unexpected(std::string("no window"));
        // A page of another origin for the refusal test.
        webkit_web_context_register_uri_scheme(
            webkit_web_view_get_context((*main)->web_view()), "foreign",
            [](WebKitURISchemeRequest* request, gpointer) {
                static const char html[] = "<!doctype html><title>foreign</title><p>foreign</p>";
                GInputStream* stream = g_memory_input_stream_new_from_data(html, sizeof html - 1, nullptr);
                webkit_uri_scheme_request_finish(request, stream, sizeof html - 1, "text/html");
                g_object_unref(stream);
            },
            nullptr, nullptr);
        probe.main = *main;
        probe.other = *other;
        probe.blank = *blank;
        gtk_window_move(GTK_WINDOW(probe.blank->gtk_window()), 500, 400);
        g_signal_connect(probe.blank->gtk_window(), "map", G_CALLBACK(on_blank_shown), nullptr);
        gtk_window_move(GTK_WINDOW(probe.other->gtk_window()), 500, 0);  // not over the drop target
        g_signal_connect(probe.main->web_view(), "load-changed", G_CALLBACK(on_main_loaded), nullptr);
        g_signal_connect(probe.other->web_view(), "load-changed", G_CALLBACK(on_other_loaded), nullptr);
        return {};
    });
    shell::Context context;
    context.product_name = "Probe";
    context.content_security_policy = manifest::content_security_policy;
    context.window_label = "main";
    context.permitted_commands = commands::command_names;
    context.find_file = &brevane_test::page_find;
    context.script_hashes = brevane_test::page_script_hashes();
    auto app = std::move(builder).build(context);
    if (!app) {
        std::fprintf(stderr, "probe: %s\n", app.error().c_str());
        return 1;
    }
    (*app)->run(nullptr);
}
