// A stand-in for the game client: an X11 program, built under the game's image name, that maps a
// window of the asked size, names its process in _NET_WM_PID and takes commands on standard input,
// one a line, answering each with "ok" (or "error: ...") once the X server has seen it:
//   move X Y | resize W H | activate | minimise | restore
//   second W H      another top-level window of this process
//   transient W H   a window owned by the main one
//   hidden W H      a window that is never mapped
//   close           ends the program
// Started with: [--x X] [--y Y] [--width W] [--height H] [--title TEXT] [--activate-after MS]
// [--wander MS] (the demo brings the game to the front once the overlay's own window has shown
// itself, and moves it every MS milliseconds along a loop of four places on the screen).
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Game {
    Display* display = nullptr;
    Window root = 0;
    Window main = 0;
    std::vector<Window> extra;
    std::string title = "The Vorn: Ostrel (fake game)";
};

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

Window make_window(Game& game, int x, int y, int width, int height, const std::string& title) {
    const int screen = DefaultScreen(game.display);
    Window window = XCreateSimpleWindow(game.display, game.root, x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, BlackPixel(game.display, screen),
                                        0x2f4a36);
    long pid = static_cast<long>(getpid());
    XChangeProperty(game.display, window, atom(game.display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XStoreName(game.display, window, title.c_str());
    XClassHint hint{const_cast<char*>("TheVornClient"), const_cast<char*>("TheVornClient")};
    XSetClassHint(game.display, window, &hint);
    // Keep the asked position: the window manager would otherwise place the window itself.
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = x;
    size.y = y;
    size.width = width;
    size.height = height;
    XSetWMNormalHints(game.display, window, &size);
    Atom protocols = atom(game.display, "WM_DELETE_WINDOW");
    XSetWMProtocols(game.display, window, &protocols, 1);
    XSelectInput(game.display, window, ExposureMask | StructureNotifyMask);
    return window;
}

void activate(Game& game) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game.main;
    event.xclient.message_type = atom(game.display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: honoured without focus-stealing checks
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(game.display, game.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void draw(Game& game, Window window) {
    GC gc = XCreateGC(game.display, window, 0, nullptr);
    XSetForeground(game.display, gc, 0xe8e0c8);
    XDrawString(game.display, window, gc, 40, 60, game.title.c_str(), static_cast<int>(game.title.size()));
    XFreeGC(game.display, gc);
}

std::string run_command(Game& game, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    int a = 0;
    int b = 0;
    if (verb == "move" && in >> a >> b) {
        XMoveWindow(game.display, game.main, a, b);
    } else if (verb == "resize" && in >> a >> b) {
        XResizeWindow(game.display, game.main, static_cast<unsigned>(a), static_cast<unsigned>(b));
    } else if (verb == "activate") {
        activate(game);
    } else if (verb == "minimise") {
        XIconifyWindow(game.display, game.main, DefaultScreen(game.display));
    } else if (verb == "restore") {
        XMapRaised(game.display, game.main);
        activate(game);
    } else if ((verb == "second" || verb == "transient" || verb == "hidden") && in >> a >> b) {
        Window window = make_window(game, 10, 10, a, b, game.title + " (" + verb + ")");
        if (verb == "transient") XSetTransientForHint(game.display, window, game.main);
        if (verb != "hidden") XMapWindow(game.display, window);
        game.extra.push_back(window);
        std::printf("window 0x%lx\n", window);
    } else if (verb == "close") {
        return "close";
    } else {
        return "error: unknown command";
    }
    XSync(game.display, False);
    return "ok";
}

}  // namespace

int main(int argc, char** argv) {
    Game game;
    int x = 0;
    int y = 0;
    int width = 1280;
    int height = 720;
    int activate_after = -1;
    int wander = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--x") x = std::atoi(value);
        else if (key == "--y") y = std::atoi(value);
        else if (key == "--width") width = std::atoi(value);
        else if (key == "--height") height = std::atoi(value);
        else if (key == "--title") game.title = value;
        else if (key == "--activate-after") activate_after = std::atoi(value);
        else if (key == "--wander") wander = std::atoi(value);
    }
    game.display = XOpenDisplay(nullptr);
    if (game.display == nullptr) {
        std::fprintf(stderr, "fake game: no X display\n");
        return 1;
    }
    game.root = DefaultRootWindow(game.display);
    game.main = make_window(game, x, y, width, height, game.title);
    XMapWindow(game.display, game.main);
    XSync(game.display, False);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("window 0x%lx pid %d\n", game.main, static_cast<int>(getpid()));

    const Atom delete_window = atom(game.display, "WM_DELETE_WINDOW");
    // The loop the window wanders along: offsets from where it started.
    const int loop[4][2] = {{0, 0}, {160, 60}, {320, 160}, {120, 240}};
    int wander_step = 0;
    auto now_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    long long next_wander = wander > 0 ? now_ms() + wander : -1;
    long long activate_at = activate_after >= 0 ? now_ms() + activate_after : -1;
    std::string pending;
    bool stdin_open = true;
    for (;;) {
        while (XPending(game.display) > 0) {
            XEvent event;
            XNextEvent(game.display, &event);
            if (event.type == Expose && event.xexpose.count == 0) draw(game, event.xexpose.window);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
                XCloseDisplay(game.display);
                return 0;
            }
        }
        pollfd fds[2] = {{ConnectionNumber(game.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int count = stdin_open ? 2 : 1;
        int timeout = -1;
        for (long long at : {activate_at, next_wander}) {
            if (at < 0) continue;
            const int until = static_cast<int>(std::max(0LL, at - now_ms()));
            timeout = timeout < 0 ? until : std::min(timeout, until);
        }
        const int ready = poll(fds, static_cast<nfds_t>(count), timeout);
        if (next_wander >= 0 && now_ms() >= next_wander) {
            wander_step = (wander_step + 1) % 4;
            XMoveWindow(game.display, game.main, x + loop[wander_step][0], y + loop[wander_step][1]);
            XFlush(game.display);
            next_wander = now_ms() + wander;
            if (ready <= 0) continue;
        }
        if (activate_at >= 0 && now_ms() >= activate_at) {
            activate(game);
            XFlush(game.display);
            activate_at = -1;
            if (ready <= 0) continue;
        }
        if (ready < 0) continue;
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[512];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            // Without standard input (the demo) the game simply runs until it is ended.
            if (got <= 0) {
                stdin_open = false;
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                const std::string answer = run_command(game, line);
                if (answer == "close") {
                    XCloseDisplay(game.display);
                    return 0;
                }
                std::printf("%s\n", answer.c_str());
            }
        }
    }
}
