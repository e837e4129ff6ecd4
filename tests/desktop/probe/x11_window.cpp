// A small X11 tool for the desktop integration test.
//   x11_window find <title> <seconds>   prints the id of a mapped top-level window with that title
//   x11_window info <id>                prints "title=<t> width=<w> height=<h> icon=<w>x<h> pixels=<n> first=<argb hex> uniform=<0|1>"
//   x11_window close <id>               asks the window to close, as a window manager's close button does
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
