// One error handler for the whole process, installed once: Xlib keeps a single handler, so
// swapping it around single calls would race with every other thread and toolkit doing the same.
#include <mutex>
#include <map>
#include <set>

#include "platform/window_system.hpp"
#include "x_error_trap.hpp"

namespace platform {
namespace {

std::mutex g_mutex;
std::set<Display*> g_ours;
XErrorHandler g_previous = nullptr;
std::map<Display*, unsigned char> g_first_error;

int trap(Display* display, XErrorEvent* error) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_mutex);
        // A failed query of ours already reads as "none" through its return value.
        if (g_ours.contains(display)) {
            g_first_error.try_emplace(display, error->error_code);
            return 0;
        }
        previous = g_previous;
    }
    return previous ? previous(display, error) : 0;
}

}  // namespace

void install_x_error_trap() {
    static std::once_flag once;
    std::call_once(once, [] {
        XErrorHandler previous = XSetErrorHandler(trap);
        std::lock_guard lock(g_mutex);
        g_previous = previous;
    });
}

namespace x11 {

void adopt_connection(Display* display) {
    install_x_error_trap();
    std::lock_guard lock(g_mutex);
    g_ours.insert(display);
}

void release_connection(Display* display) {
    std::lock_guard lock(g_mutex);
    g_ours.erase(display);
    g_first_error.erase(display);
}

std::optional<unsigned char> take_error(Display* display) {
    std::lock_guard lock(g_mutex);
    auto it = g_first_error.find(display);
    if (it == g_first_error.end()) return std::nullopt;
    const unsigned char code = it->second;
    g_first_error.erase(it);
    return code;
}

}  // namespace x11
}  // namespace platform
