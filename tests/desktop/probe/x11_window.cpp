// A small X11 tool for the desktop integration test.
//   x11_window find <title> <seconds>   prints the id of a mapped top-level window with that title
//   x11_window info <id>                prints "title=<t> width=<w> height=<h> icon=<w>x<h> pixels=<n> first=<argb hex> uniform=<0|1>"
//   x11_window close <id>               asks the window to close, as a window manager's close button does
//   x11_window first-frame <title> <seconds>
//                                       prints "watching", then, once a top-level window with that title is
//                                       mapped, "mapped=<ms since the epoch> uniform=<0|1> corner=<rrggbb>
//                                       first=<rrggbb>": whether the first picture drawn into the window is one
//                                       colour (a blank window), the colour of its top-left pixel, and that
//                                       pixel's colour in the very first frame, taken as soon as the window is
//                                       mapped (before the program has drawn anything: what the server shows),
//                                       and "blanks=<rrggbb,...>": the colours of all blank frames shown until
//                                       the page is drawn (at most 5 s), the first one included ("-": none)
//   x11_window grab <id> <file> <x> <y> <w> <h> [<x> <y> <w> <h>...]
//                                       saves those regions of what the window shows (window coordinates) as
//                                       references for watch-regions
//   x11_window watch-regions <title> <seconds> <file>
//                                       prints "watching", then, once a top-level window with that title is
//                                       mapped, takes the file's regions from every frame it shows until "stop"
//                                       arrives on standard input (and half a second after), and prints
//                                       "frames=<n> alike=<n> first_alike=<ms after the map, or -1> last=<%>
//                                       stopped=<0|1>": how many frames were seen, how many showed any region as
//                                       its reference shows it (its ink, the pixels far from the reference's
//                                       commonest colour, at least 90% the same), and how much of its reference
//                                       the last frame still showed (the most of any region)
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
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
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

// Prints "watching" once it listens, then waits for a top-level window with `title` to be
// mapped; 0 when none is by the deadline.
Window await_map(Display* d, const std::string& title, std::chrono::steady_clock::time_point deadline) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    std::printf("watching\n");
    std::fflush(stdout);
    while (std::chrono::steady_clock::now() <= deadline) {
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify && title_of(d, ev.xmap.window) == title) return ev.xmap.window;
    }
    return 0;
}

// Waits for a top-level window with `title` to be mapped; reports when, and whether the first
// picture drawn into it is blank. Right after the map the window holds whatever the server
// left there (undrawn); its first drawn frame is the first picture that differs from that one.
int first_frame(Display* d, const std::string& title, double seconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Window w = await_map(d, title, deadline);
    if (!w) return 1;
    auto mapped = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<unsigned long> undrawn = pixels_of(d, w), frame = undrawn;
    // The colour of every blank frame shown until the page is drawn, the undrawn one included.
    std::string blanks;
    auto note = [&](const std::vector<unsigned long>& shown) {
        if (shown.empty() || !uniform(shown)) return;
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06lx", shown.front() & 0xFFFFFFul);
        if (blanks.find(colour) == std::string::npos) blanks += (blanks.empty() ? "" : ",") + std::string(colour);
    };
    note(undrawn);
    // Only a hang guard: a busy machine may draw the first frame long after the map.
    auto give_up = deadline;
    while (!undrawn.empty() && uniform(undrawn) && frame == undrawn && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame = pixels_of(d, w);
        note(frame);
    }
    for (auto shown = frame; !shown.empty() && uniform(shown) && Clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shown = pixels_of(d, w);
        note(shown);
    }
    std::printf("mapped=%lld uniform=%d corner=%06lx first=%06lx blanks=%s\n", static_cast<long long>(mapped),
                frame.empty() || uniform(frame) ? 1 : 0, frame.empty() ? 0ul : frame.front() & 0xFFFFFFul,
                undrawn.empty() ? 0ul : undrawn.front() & 0xFFFFFFul, blanks.empty() ? "-" : blanks.c_str());
    return 0;
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // row by row, 0xRRGGBB
};

// A region of what the window shows, or no pixels when it cannot be read.
std::vector<std::uint32_t> grab_region(Display* d, Window w, const Area& r) {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(d, w, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFul));
    XDestroyImage(image);
    return out;
}

bool save_regions(const char* path, const std::vector<Area>& regions) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
    put(static_cast<std::int32_t>(regions.size()));
    for (const auto& r : regions) {
        for (int v : {r.x, r.y, r.width, r.height}) put(v);
        out.write(reinterpret_cast<const char*>(r.pixels.data()),
                  static_cast<std::streamsize>(r.pixels.size() * sizeof(std::uint32_t)));
    }
    return static_cast<bool>(out);
}

std::vector<Area> load_regions(const char* path) {
    std::ifstream in(path, std::ios::binary);
    auto get = [&] {
        std::int32_t v = 0;
        in.read(reinterpret_cast<char*>(&v), sizeof v);
        return v;
    };
    std::vector<Area> regions(static_cast<std::size_t>(std::max(0, get())));
    for (auto& r : regions) {
        r.x = get();
        r.y = get();
        r.width = get();
        r.height = get();
        r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
        in.read(reinterpret_cast<char*>(r.pixels.data()),
                static_cast<std::streamsize>(r.pixels.size() * sizeof(std::uint32_t)));
    }
    if (!in) regions.clear();
    return regions;
}

// How much of a reference region `shown` shows: of the reference's ink (its pixels far from its
// commonest colour: the text and marks drawn on the background, not the background's own soft
// shading), the share shown the same.
double likeness(const Area& reference, const std::vector<std::uint32_t>& shown) {
    if (shown.size() != reference.pixels.size()) return 0;
    std::map<std::uint32_t, std::size_t> counts;
    for (auto p : reference.pixels) ++counts[p];
    std::uint32_t background = 0;
    std::size_t most = 0;
    for (auto [colour, n] : counts)
        if (n > most) most = n, background = colour;
    std::size_t ink = 0, same = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto channel = [](std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
        int distance = 0;
        for (int shift : {0, 8, 16}) distance += std::abs(channel(reference.pixels[i], shift) - channel(background, shift));
        if (distance < 64) continue;
        ++ink;
        if (shown[i] == reference.pixels[i]) ++same;
    }
    return ink == 0 ? 0 : static_cast<double>(same) / static_cast<double>(ink);
}

// Watches the regions of a window from its map on, frame by frame, until told to stop.
int watch_regions(Display* d, const std::string& title, double seconds, const char* path) {
    using Clock = std::chrono::steady_clock;
    std::vector<Area> references = load_regions(path);
    if (references.empty()) {
        std::fprintf(stderr, "no regions in %s\n", path);
        return 2;
    }
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Window w = await_map(d, title, deadline);
    if (!w) return 1;
    auto mapped = Clock::now();
    std::vector<std::vector<std::uint32_t>> last(references.size());
    long frames = 0, alike = 0;
    long long first_alike = -1;
    double last_likeness = 0;
    bool stopped = false;
    Clock::time_point stop_at = Clock::time_point::max();
    while (Clock::now() < std::min(deadline, stop_at)) {
        bool changed = false;
        double most = 0;
        for (std::size_t i = 0; i < references.size(); ++i) {
            auto shown = grab_region(d, w, references[i]);
            if (shown.empty()) continue;
            if (shown != last[i]) changed = true;
            most = std::max(most, likeness(references[i], shown));
            last[i] = std::move(shown);
        }
        if (changed) {
            ++frames;
            last_likeness = most;
            if (most >= 0.9) {
                ++alike;
                if (first_alike < 0)
                    first_alike =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mapped).count();
            }
        }
        pollfd in{0, POLLIN, 0};
        if (!stopped && poll(&in, 1, 0) > 0) {
            stopped = true;
            stop_at = Clock::now() + std::chrono::milliseconds(500);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("frames=%ld alike=%ld first_alike=%lld last=%d stopped=%d\n", frames, alike, first_alike,
                static_cast<int>(last_likeness * 100), stopped ? 1 : 0);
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

// Listens for windows being mapped, then starts the program (`argv`) without the display
// connection; its pid, or -1.
pid_t start_watched(Display* d, char** argv) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    return child;
}

// Starts a program and watches its window from outside, as a person sees it: when it is mapped,
// and from when on it shows the page it keeps. Only the lower two thirds are compared, so a
// browser's own toolbar (its address or progress changing) does not count as the page.
int first_page(Display* d, double seconds, char** argv) {
    using Clock = std::chrono::steady_clock;
    constexpr auto settled_for = std::chrono::seconds(1);
    auto started = Clock::now();
    pid_t child = start_watched(d, argv);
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
    auto started = Clock::now();
    pid_t child = start_watched(d, argv);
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
    if (cmd == "watch-regions" && argc == 5) return watch_regions(d, argv[2], std::atof(argv[3]), argv[4]);
    if (cmd == "grab" && argc >= 8 && (argc - 4) % 4 == 0) {
        Window w = std::strtoul(argv[2], nullptr, 10);
        std::vector<Area> regions;
        for (int i = 4; i + 3 < argc; i += 4) {
            Area r{std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), {}};
            r.pixels = grab_region(d, w, r);
            if (r.width <= 0 || r.height <= 0 || r.pixels.empty()) return 1;
            regions.push_back(std::move(r));
        }
        return save_regions(argv[3], regions) ? 0 : 1;
    }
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
