// Our own thin desktop web-view shell on GTK 3 and WebKitGTK 4.1: the application and the
// life of its windows.
//
// One process, the GTK main loop on the main thread. A `Builder` collects the managed
// state objects (one per type), the window-event handlers, the command handler and the
// set-up step; `App` runs the loop. Each window holds one web view that shows the
// embedded files from the app's own scheme (embedded_files.hpp), kept on its one page
// (page_guard.hpp), with the base object prototype frozen before any page script; files
// dragged in from outside become window events (file_drops.hpp); a window goes on screen
// once its page has painted (show_when_painted.hpp). The page reaches the
// native side only through the script-message bridge (page_bridge.hpp, bridge.hpp), and
// only for the permitted commands from the permitted window on a page of the app's own
// scheme.
// Invariants: GTK, WebKit and JavaScriptCore are touched only on the main thread; every
// other thread reaches it through `post_to_main`.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "desktop/assets.hpp"
#include "desktop/fatal.hpp"
#include "desktop/shell/bridge.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell {

// The scheme the embedded files are served from, and the one origin the bridge trusts.
inline constexpr std::string_view app_scheme = "brevane";
inline constexpr std::string_view app_origin = "brevane://app";
// Whether `uri` is an address under the app's origin.
bool is_app_uri(const char* uri);

// The application context: the manifest's values and the embedded files (through
// `brevane_lib::assets`), fixed when the program is built.
struct Context {
    std::string_view product_name;
    std::string_view version;
    std::string_view content_security_policy;
    std::string_view window_label;
    std::span<const std::string_view> permitted_commands;
    std::span<const std::uint8_t> icon_rgba;  // icon_size x icon_size RGBA
    int icon_size = 0;
    // The embedded files: the file under a path ("/index.html"), or nullptr.
    const assets::EmbeddedFile* (*find_file)(std::string_view path) = nullptr;
    std::span<const std::string_view> script_hashes;
    // The page's background in its light and dark scheme: the window shows it until the page
    // has painted. Unset, the toolkit's own colours show.
    std::optional<assets::Colour> page_background_light;
    std::optional<assets::Colour> page_background_dark;
    // The documents arrive with their first page's markup: their scripts wait for it to be
    // painted (see ScriptHold), and input waits for the page to say it has taken that markup
    // over (see PageLife).
    bool scripts_after_first_paint = false;
};

class Window;
class FileDrops;
class ShowWhenPainted;
class PageLife;
struct PageState;
struct WindowSignals;

struct WindowEvent {
    enum class Kind { CloseRequested, DragEnter, DragOver, DragDrop, DragLeave };
    Kind kind;
    std::vector<std::string> paths;  // DragDrop: the dropped paths as operating-system strings
    // CloseRequested: holding the close back keeps the window open.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
    // DragDrop: the page was given the drop; unless a handler says so, its drag source hears
    // that the drop was refused.
    void take_drop() { drop_taken = true; }
    bool drop_taken = false;
};

enum class RunEvent { Ready, Exit };

class App;
// Gives whether the command was known; when false it has not touched the invocation.
using CommandHandler = std::function<bool(Invocation& call)>;
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;
using SetupStep = std::function<std::expected<void, std::string>(App& app)>;
using RunEventHandler = std::function<void(App& app, RunEvent event)>;

// Managed state, looked up by type. A type is installed once; a lookup of a type never
// installed stops the program.
class StateStore {
public:
    template <class T, class... Args>
    void manage(Args&&... args) {
        auto [it, fresh] = objects_.try_emplace(std::type_index(typeid(T)));
        if (!fresh) lib::fatal("state is already managed for this type", typeid(T).name());
        it->second = std::make_shared<T>(std::forward<Args>(args)...);
    }
    template <class T>
    T& get() const {
        auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end()) lib::fatal("state was not managed for this type", typeid(T).name());
        return *std::static_pointer_cast<T>(it->second);
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

class Builder {
public:
    Builder();
    // Adds the dialog facility (message boxes, file and folder choosers).
    Builder& plugin_dialogs();
    // Installs a new T made from `args`.
    template <class T, class... Args>
    Builder& manage(Args&&... args) {
        state_.template manage<T>(std::forward<Args>(args)...);
        return *this;
    }
    Builder& on_window_event(WindowEventHandler handler);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupStep step);
    // Opens the display and makes the application; an error text when it cannot.
    std::expected<std::unique_ptr<App>, std::string> build(Context context) &&;
    // An application without a display: managed state, command handling and workers, but
    // no window can be made (for tests of the commands).
    std::unique_ptr<App> build_headless(Context context) &&;

private:
    friend class App;
    StateStore state_;
    std::vector<WindowEventHandler> window_handlers_;
    CommandHandler command_handler_;
    SetupStep setup_;
    bool dialogs_ = false;
};

struct WindowSpec {
    std::string label;
    std::string page;   // a path of the embedded files, e.g. "index.html", with an optional "#route"
    std::string title;
    double width = 0;   // inner size in logical pixels
    double height = 0;
    // An attribute (a bare name) every document served to the window carries on its root
    // element, for the page to lift; empty: none.
    std::string root_attribute;
};

class App {
public:
    ~App();
    template <class T>
    T& state() const {
        return state_.get<T>();
    }
    const Context& context() const { return context_; }
    bool has_dialogs() const { return dialogs_; }
    // The asynchronous command runtime.
    void spawn(std::function<void()> task);
    // Main thread only.
    std::expected<Window*, std::string> create_window(const WindowSpec& spec);
    // Main thread only: the open window with this label, or nullptr once it is gone.
    Window* window(std::string_view label) const;
    // Runs the main loop on the calling thread until the last window is gone, then
    // delivers the exit event and ends the process with status 0.
    [[noreturn]] void run(RunEventHandler on_event);

    // Used by the windows (main thread).
    void handle_call(Window& window, std::string_view message, std::shared_ptr<Reply> reply);
    void handle_window_event(Window& window, WindowEvent& event);
    void window_gone(Window& window);

private:
    friend class Builder;
    friend struct WindowSignals;
    App() = default;
    struct Workers;
    StateStore state_;
    std::vector<WindowEventHandler> window_handlers_;
    CommandHandler command_handler_;
    SetupStep setup_;
    bool dialogs_ = false;
    bool headless_ = false;
    Context context_;
    std::unique_ptr<Workers> workers_;
    std::vector<std::unique_ptr<Window>> windows_;
    RunEventHandler on_event_;
};

class Window {
public:
    ~Window();
    const std::string& label() const { return label_; }
    App& app() const { return *app_; }
    // Destroys the window; this raises no close request.
    void destroy();
    // Whether the page currently shown comes from the app's own scheme.
    bool page_is_local() const;
    GtkWidget* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

private:
    friend class App;
    friend struct WindowSignals;
    Window() = default;
    std::string label_;
    App* app_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<PageState> page_;
    std::unique_ptr<FileDrops> drops_;
    std::unique_ptr<ShowWhenPainted> reveal_;
    std::unique_ptr<PageLife> life_;
};

}  // namespace brevane_lib::shell
