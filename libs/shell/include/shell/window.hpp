#pragma once
// A webview window: its configuration and the operations the application calls on it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace shell {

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
};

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
    // Sends one event to the page (JSON text of the payload).
    virtual void deliver_event(const std::string& name, const std::string& payload_json) = 0;
};

}  // namespace shell
