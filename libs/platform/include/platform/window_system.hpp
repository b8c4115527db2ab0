#pragma once
// The desktop's top-level windows as the overlay needs them: which process owns a window, where
// its frame and drawing area lie on the screen, whether it is minimised or in front, and the
// keep-above state of our own windows. The X11 backend works on its own display connection
// through the EWMH properties; a window that vanishes between two queries only makes a query
// answer "none". The fake backend serves tests.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/processes.hpp"

namespace platform {

using WindowId = std::uint64_t;

// A rectangle in screen (root) coordinates, physical pixels.
struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ScreenRect&) const = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Ids of the running processes with this image name (see processes.hpp).
    virtual ProcessIdSet process_ids_by_name(std::string_view image_name) = 0;
    // The managed top-level windows (_NET_CLIENT_LIST).
    virtual std::vector<WindowId> top_level_windows() = 0;
    virtual std::optional<ProcessId> window_process(WindowId window) = 0;
    // Shown or minimised (ICCCM WM_STATE Normal or Iconic), as opposed to withdrawn.
    virtual bool is_visible(WindowId window) = 0;
    // A transient window belongs to another (WM_TRANSIENT_FOR).
    virtual bool has_owner(WindowId window) = 0;
    // The frame's rectangle: the client rectangle grown by _NET_FRAME_EXTENTS.
    virtual std::optional<ScreenRect> outer_rect(WindowId window) = 0;
    // The drawing area in screen coordinates.
    virtual std::optional<ScreenRect> client_rect(WindowId window) = 0;
    virtual bool is_iconic(WindowId window) = 0;
    // The window the desktop has active (_NET_ACTIVE_WINDOW), if any.
    virtual std::optional<WindowId> foreground() = 0;
    // Mapped and viewable on the screen right now.
    virtual bool is_mapped(WindowId window) = 0;
    // Kept above the others (_NET_WM_STATE_ABOVE).
    virtual bool is_topmost(WindowId window) = 0;
    // Asks for keep-above and raises the window without activating it.
    virtual void raise_topmost(WindowId window) = 0;
    // Whether the window stays out of the taskbar and pager and never takes the keyboard.
    virtual bool is_tool_window(WindowId window) = 0;
    virtual void make_tool_window(WindowId window) = 0;
};

// The X11 backend on a connection of its own (`display` null: $DISPLAY). Any thread may call it.
base::Result<std::unique_ptr<WindowSystem>> open_x11_window_system(const char* display = nullptr);

// Installs, once per process, the X error handler for the connections this library opens: their
// errors are counted and swallowed (a window can vanish between two queries, and Xlib's default
// handler would end the process); every other connection's errors go to the handler it replaced.
void install_x_error_trap();

// Windows in memory for tests; every query reads the current record.
class FakeWindowSystem final : public WindowSystem {
public:
    struct Record {
        ProcessId pid = 0;
        bool visible = true;
        bool owned = false;
        bool iconic = false;
        bool mapped = true;
        bool topmost = false;
        bool tool = false;
        std::optional<ScreenRect> client;  // none: the query fails (a vanished window)
        int frame = 0;                     // frame width on every side
    };

    ProcessIdSet process_ids_by_name(std::string_view image_name) override;
    std::vector<WindowId> top_level_windows() override;
    std::optional<ProcessId> window_process(WindowId window) override;
    bool is_visible(WindowId window) override;
    bool has_owner(WindowId window) override;
    std::optional<ScreenRect> outer_rect(WindowId window) override;
    std::optional<ScreenRect> client_rect(WindowId window) override;
    bool is_iconic(WindowId window) override;
    std::optional<WindowId> foreground() override;
    bool is_mapped(WindowId window) override;
    bool is_topmost(WindowId window) override;
    void raise_topmost(WindowId window) override;
    bool is_tool_window(WindowId window) override;
    void make_tool_window(WindowId window) override;

    void set_window(WindowId window, Record record);
    void remove_window(WindowId window);
    // Changes one window's record in place; nothing when it does not exist.
    void edit(WindowId window, const std::function<void(Record&)>& change);
    void set_process(ProcessId pid, std::string image_name);
    void remove_process(ProcessId pid);
    void set_foreground(std::optional<WindowId> window);
    std::size_t process_lookups() const;
    std::size_t raises() const;

private:
    mutable std::mutex mutex_;
    std::map<WindowId, Record> windows_;
    std::map<ProcessId, std::string> processes_;
    std::optional<WindowId> foreground_;
    std::size_t process_lookups_ = 0;
    std::size_t raises_ = 0;
};

}  // namespace platform
