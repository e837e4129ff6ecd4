// A small X11 tool for the desktop integration test.
//   x11_window find <title> <seconds>   prints the id of a mapped top-level window with that title
//   x11_window info <id>                prints "title=<t> width=<w> height=<h> icon=<w>x<h> pixels=<n> first=<argb hex> uniform=<0|1>"
//   x11_window close <id>               asks the window to close, as a window manager's close button does
//   x11_window first-frame <title> <seconds>
//                                       prints "watching", then, once a top-level window with that title is
//                                       mapped, "mapped=<ms since the epoch> uniform=<0|1> corner=<rrggbb>": whether
//                                       the first picture the window shows is one colour (a blank window), and
//                                       the colour of its top-left pixel
//   x11_window first-page <seconds> <program> [arguments...]
//                                       starts the program and prints "mapped=<ms> page=<ms>", both counted from
//                                       the start: when its window went on screen, and when the window began to
//                                       show its page as it stays (the lower two thirds of the window unchanged
//                                       from then on, for a second, and not blank)
//   x11_window first-key <seconds> <program> [arguments...]
//                                       starts the program and, as soon as its window shows more than one
//                                       colour (its first page), gives it keyboard focus and sends Ctrl+K
//                                       (xdotool); prints "painted=<ms> key=<ms>": when the page showed, counted
//                                       from the start, and how long after Ctrl+K was sent the window changed
//                                       in most of its lower two thirds (the command palette's backdrop)
//   x11_window painted <title> <seconds> [command...]
//                                       prints "window=<id> painted=<ms since the epoch>" as soon as a top-level
//                                       window with that title is mapped and shows more than one colour: the
//                                       moment its first page is on screen; then runs the command, if given, at
//                                       once (each argument "WINDOW" replaced by the window's id) and waits for it
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::string title_of(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

Window find(Display* d, Window at, const std::string& title) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, at, &attrs) && attrs.map_state == IsViewable && title_of(d, at) == title) return at;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find(d, children[i], title);
    if (children) XFree(children);
    return found;
}

// The window's pixels from row `from` of every `from_of` rows down (all of them by default),
// or nothing when they cannot be read (gone, or not viewable).
std::vector<unsigned long> pixels_of(Display* d, Window w, int from = 0, int from_of = 1) {
    XWindowAttributes attrs;
    std::vector<unsigned long> out;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return out;
    int top = attrs.height * from / from_of;
    if (attrs.height - top <= 0) return out;
    XImage* image = XGetImage(d, w, 0, top, attrs.width, attrs.height - top, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<std::size_t>(attrs.width) * (attrs.height - top));
    for (int y = 0; y < attrs.height - top; ++y)
        for (int x = 0; x < attrs.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

bool uniform(const std::vector<unsigned long>& pixels) {
    for (unsigned long p : pixels)
        if (p != pixels.front()) return false;
    return true;
}

// Waits for a top-level window with `title` to be mapped; reports when, and whether the first
// picture drawn into it is blank. Right after the map the window holds whatever the server
// left there (undrawn); its first drawn frame is the first picture that differs from that one.
int first_frame(Display* d, const std::string& title, double seconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    std::printf("watching\n");
    std::fflush(stdout);
    Window w = 0;
    while (!w) {
        if (Clock::now() > deadline) return 1;
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify && title_of(d, ev.xmap.window) == title) w = ev.xmap.window;
    }
    auto mapped = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<unsigned long> undrawn = pixels_of(d, w), frame = undrawn;
    auto give_up = Clock::now() + std::chrono::seconds(5);
    while (!undrawn.empty() && uniform(undrawn) && frame == undrawn && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame = pixels_of(d, w);
    }
    std::printf("mapped=%lld uniform=%d corner=%06lx\n", static_cast<long long>(mapped),
                frame.empty() || uniform(frame) ? 1 : 0, frame.empty() ? 0ul : frame.front() & 0xFFFFFFul);
    return 0;
}

long window_pid(Display* d, Window w) {
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && n == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

// Starts a program and watches its window from outside, as a person sees it: when it is mapped,
// and from when on it shows the page it keeps. Only the lower two thirds are compared, so a
// browser's own toolbar (its address or progress changing) does not count as the page.
int first_page(Display* d, double seconds, char** argv) {
    using Clock = std::chrono::steady_clock;
    constexpr auto settled_for = std::chrono::seconds(1);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
    auto started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    if (child < 0) return 1;
    auto since = [&](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count();
    };
    auto deadline = started + std::chrono::duration<double>(seconds);
    Window w = 0;
    Clock::time_point mapped{};
    while (!w && Clock::now() < deadline) {
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify && window_pid(d, ev.xmap.window) == child) {
            w = ev.xmap.window;
            mapped = Clock::now();
        }
    }
    long long page = -1;
    if (w) {
        std::vector<unsigned long> shown;
        Clock::time_point shown_since{};
        while (Clock::now() < deadline) {
            auto at = Clock::now();
            std::vector<unsigned long> frame = pixels_of(d, w, 1, 3);
            if (frame != shown) {
                shown = std::move(frame);
                shown_since = at;
            } else if (!shown.empty() && !uniform(shown) && at - shown_since >= settled_for) {
                page = since(shown_since);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("mapped=%lld page=%lld\n", w ? static_cast<long long>(since(mapped)) : -1LL, page);
    return page >= 0 ? 0 : 1;
}

// Waits for a window with `title` to show a picture of more than one colour. Only every
// fourth row is read: a page's first paint differs from a blank window in far more than that.
int painted(Display* d, const std::string& title, double seconds, char** command) {
    using Clock = std::chrono::steady_clock;
    // Other programs' windows may go while the tree is walked: such an error only means "not this one".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    Window w = 0;
    while (Clock::now() < deadline) {
        if (!w) w = find(d, DefaultRootWindow(d), title);
        XWindowAttributes attrs;
        if (w && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
            if (XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)) {
                unsigned long first = XGetPixel(image, 0, 0);
                bool drawn = false;
                for (int y = 0; y < attrs.height && !drawn; y += 4)
                    for (int x = 0; x < attrs.width && !drawn; ++x) drawn = XGetPixel(image, x, y) != first;
                XDestroyImage(image);
                if (drawn) {
                    auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
                    std::printf("window=%lu painted=%lld\n", w, static_cast<long long>(at));
                    std::fflush(stdout);
                    if (!*command) return 0;
                    std::string id = std::to_string(w);
                    std::vector<char*> args;
                    for (char** a = command; *a; ++a) args.push_back(std::strcmp(*a, "WINDOW") == 0 ? id.data() : *a);
                    args.push_back(nullptr);
                    pid_t child = fork();
                    if (child == 0) {
                        execvp(args[0], args.data());
                        _exit(127);
                    }
                    int status = 0;
                    if (child < 0 || waitpid(child, &status, 0) < 0) return 1;
                    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 1;
}

// Whether the window shows more than one colour, on every fourth row.
bool shows_page(Display* d, Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return false;
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long first = XGetPixel(image, 0, 0);
    bool drawn = false;
    for (int y = 0; y < attrs.height && !drawn; y += 4)
        for (int x = 0; x < attrs.width && !drawn; ++x) drawn = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return drawn;
}

int first_key(Display* d, double seconds, char** argv) {
    using Clock = std::chrono::steady_clock;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
    auto started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    if (child < 0) return 1;
    auto ms = [](Clock::duration t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); };
    auto deadline = started + std::chrono::duration<double>(seconds);
    Window w = 0;
    while (!w && Clock::now() < deadline) {
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify && window_pid(d, ev.xmap.window) == child) w = ev.xmap.window;
    }
    long long painted = -1, key = -1;
    while (w && painted < 0 && Clock::now() < deadline) {
        if (shows_page(d, w)) painted = ms(Clock::now() - started);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (painted >= 0) {
        std::vector<unsigned long> before = pixels_of(d, w, 1, 3);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        auto sent = Clock::now();
        pid_t sender = fork();
        if (sender == 0) {
            execlp("xdotool", "xdotool", "key", "ctrl+k", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (sender > 0) waitpid(sender, nullptr, 0);
        while (Clock::now() < deadline) {
            std::vector<unsigned long> now = pixels_of(d, w, 1, 3);
            std::size_t changed = 0;
            for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) changed += now[i] != before[i];
            if (!now.empty() && now.size() == before.size() && changed * 2 > now.size()) {
                key = ms(Clock::now() - sent);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("painted=%lld key=%lld\n", painted, key);
    return key >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "find" && argc == 4) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
        do {
            if (Window w = find(d, DefaultRootWindow(d), argv[2])) {
                std::printf("%lu\n", w);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return 1;
    }
    if (cmd == "first-frame" && argc == 4) return first_frame(d, argv[2], std::atof(argv[3]));
    if (cmd == "first-key" && argc >= 4) return first_key(d, std::atof(argv[2]), argv + 3);
    if (cmd == "painted" && argc >= 4) return painted(d, argv[2], std::atof(argv[3]), argv + 4);
    if (cmd == "first-page" && argc >= 4) return first_page(d, std::atof(argv[2]), argv + 3);
    Window w = std::strtoul(argv[2], nullptr, 10);
    if (cmd == "info") {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, w, &attrs)) return 1;
        Atom icon_atom = XInternAtom(d, "_NET_WM_ICON", False);
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        long iw = 0, ih = 0;
        unsigned long first = 0;
        int uniform = 0;
        if (XGetWindowProperty(d, w, icon_atom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success && data && n >= 2) {
            auto* v = reinterpret_cast<long*>(data);  // format 32 comes as longs
            iw = v[0];
            ih = v[1];
            if (n > 2) {
                first = static_cast<unsigned long>(v[2]) & 0xFFFFFFFFul;
                uniform = 1;
                for (unsigned long i = 2; i < n && i < 2 + static_cast<unsigned long>(iw * ih); ++i)
                    if ((static_cast<unsigned long>(v[i]) & 0xFFFFFFFFul) != first) uniform = 0;
            }
        }
        if (data) XFree(data);
        std::printf("title=%s width=%d height=%d icon=%ldx%ld pixels=%lu first=%08lx uniform=%d\n",
                    title_of(d, w).c_str(), attrs.width, attrs.height, iw, ih, n > 2 ? n - 2 : 0, first, uniform);
        return 0;
    }
    if (cmd == "close") {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        XFlush(d);
        XCloseDisplay(d);
        return 0;
    }
    return 2;
}
