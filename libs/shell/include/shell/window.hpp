#pragma once
// A webview window: its configuration and the operations the application calls on it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace shell {

class Window;
struct WindowEvent;

// Asked on the main thread before the window's view goes to `url` (a link, a script, a server
// redirect, a new-window request); false refuses the navigation.
using NavigationHandler = std::function<bool(const std::string& url)>;
using OwnWindowEventHandler = std::function<void(Window&, WindowEvent&)>;

struct WindowConfig {
    std::string label;
    std::string page = "index.html";  // key of our pages, or an absolute http(s) address
    std::string title;
    int width = 800;  // logical pixels
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> x;  // unset: the window manager places the window
    std::optional<int> y;
    bool center = false;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focusable = true;
    bool focus = true;
    bool shadow = true;
    // Whether WebKit composites the page's layers with GL (on a machine without a GPU, software GL
    // threads and a layer store per window). Off, the page is painted straight into the window:
    // far cheaper for small opaque pages that change rarely. Not for transparent windows: there
    // WebKit 2.50 keeps on show whatever the page stops covering.
    bool accelerated = true;
    // Label of a window whose web process this one's page shares (related views); only for
    // windows that show the application's own pages.
    std::optional<std::string> related_to;
    // Windows built at run time for outside sites: the handler sees every navigation, the
    // window's own event handler runs after the application's, and a window with its own session
    // keeps its cookies and storage in memory, apart from the application's pages, and reaches
    // none of the application's schemes.
    NavigationHandler navigation;
    OwnWindowEventHandler on_event;
    bool own_session = false;
};

struct Cookie {
    std::string name;
    std::string value;
};
using CookiesDone = std::function<void(base::Result<std::vector<Cookie>>)>;

// The webview's memory target while its window is hidden. WebKitGTK has no such setting: the
// backends keep the record (and log it at debug level) so callers and tests see the intent.
enum class MemoryTarget { Normal, Low };

// An RGBA image, 4 bytes per pixel, rows top to bottom; the data outlives the application.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;

    bool valid() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4;
    }
};

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

struct WindowEvent {
    WindowEventKind kind;
    bool prevent_close = false;  // set by a close handler to keep the window
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual const WindowConfig& config() const = 0;
    // Main thread only, like every GTK call; other threads go through App::post.
    virtual base::Status show() = 0;
    virtual base::Status hide() = 0;
    virtual base::Status focus() = 0;
    virtual base::Status unminimize() = 0;
    virtual base::Status move(int x, int y) = 0;
    virtual base::Status resize(int width, int height) = 0;  // logical pixels
    virtual base::Status destroy() = 0;
    virtual base::Status reload() = 0;
    virtual base::Status navigate(const std::string& page) = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_destroyed() const = 0;
    virtual WindowRect outer_rect() const = 0;
    virtual std::optional<std::uintptr_t> native_handle() const = 0;  // X11 window id
    virtual void allow_microphone(bool allowed) = 0;
    // Mouse input falls through to the windows below (an empty input shape) while `ignore`.
    virtual base::Status set_ignore_cursor_events(bool ignore) = 0;
    virtual bool ignores_cursor_events() const = 0;
    // Physical pixels per logical pixel.
    virtual double scale_factor() const = 0;
    // Position of the window's top-left corner in physical screen pixels.
    virtual base::Status move_physical(int x, int y) = 0;
    // Size in physical pixels.
    virtual base::Status resize_physical(int width, int height) = 0;
    virtual WindowRect physical_rect() const = 0;
    // The webview widget inside the window (a window can be shown with its webview hidden).
    virtual bool webview_shown() const = 0;
    virtual base::Status show_webview() = 0;
    virtual void set_memory_target(MemoryTarget target) = 0;
    virtual MemoryTarget memory_target() const = 0;
    // Sends one event to the page (JSON text of the payload).
    virtual void deliver_event(const std::string& name, const std::string& payload_json) = 0;
    // The cookies the window's view would send to `url`, in the view's order; `done` runs on the
    // main thread, later or at once. Main thread only.
    virtual void cookies_for(const std::string& url, CookiesDone done) = 0;
};

}  // namespace shell
