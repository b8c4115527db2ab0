#pragma once
// A page shown by a helper program rather than by a webview of ours: the helper speaks the
// bridge's wire protocol over a connected local stream socket, one JSON object per line.
//   helper -> core  {"call": N, "message": "<bridge message>"}   a command or plugin call
//                   {"asset": N, "path": "/voice.html"}          a file of the embedded pages
//   core -> helper  {"answer": N, "envelope": "<answer envelope>"}
//                   {"asset": N, "type": "<content type>", "body": "<base64>"} (or "status": 404)
//                   {"event": "<name>", "payload": <payload>}
//                   {"quit": true}                               end the page and the helper
// The page has a window label of its own, so its calls and event listeners are kept like those
// of any window; the window operations that need a screen do nothing.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

namespace remote_page {
// One line of the protocol the core sends (without the newline).
std::string event_line(std::string_view name, std::string_view payload_json);
std::string answer_line(std::int64_t id, std::string_view envelope);
std::string asset_line(std::int64_t id, const base::Result<std::string>& body, std::string_view content_type);
std::string base64(std::string_view bytes);
}  // namespace remote_page

class RemotePage final : public Window, public std::enable_shared_from_this<RemotePage> {
public:
    // Called on the main thread once the helper's end of the socket is closed.
    using ClosedHandler = std::function<void()>;

    // Takes ownership of `socket_fd` and registers the page under `config.label`; the reader
    // thread starts at once. Main thread.
    static base::Result<std::shared_ptr<RemotePage>> attach(App& app, WindowConfig config, int socket_fd,
                                                            ClosedHandler on_closed);
    ~RemotePage() override;

    // Asks the helper to end; it closes the socket when done. Any thread.
    void request_quit();

    const std::string& label() const override { return config_.label; }
    const WindowConfig& config() const override { return config_; }
    base::Status show() override { return base::ok(); }
    base::Status hide() override { return base::ok(); }
    base::Status focus() override { return base::ok(); }
    base::Status unminimize() override { return base::ok(); }
    base::Status move(int, int) override { return base::ok(); }
    base::Status resize(int, int) override { return base::ok(); }
    base::Status destroy() override;
    base::Status reload() override { return base::fail("a helper's page cannot be reloaded"); }
    base::Status navigate(const std::string&) override { return base::fail("a helper's page cannot navigate"); }
    bool is_visible() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_destroyed() const override;
    WindowRect outer_rect() const override { return {}; }
    std::optional<std::uintptr_t> native_handle() const override { return std::nullopt; }
    void allow_microphone(bool) override {}
    base::Status set_ignore_cursor_events(bool) override { return base::ok(); }
    bool ignores_cursor_events() const override { return false; }
    double scale_factor() const override { return 1.0; }
    base::Status move_physical(int, int) override { return base::ok(); }
    base::Status resize_physical(int, int) override { return base::ok(); }
    WindowRect physical_rect() const override { return {}; }
    bool webview_shown() const override { return false; }
    base::Status show_webview() override { return base::ok(); }
    void set_memory_target(MemoryTarget target) override { memory_target_ = target; }
    MemoryTarget memory_target() const override { return memory_target_; }
    void deliver_event(const std::string& name, const std::string& payload_json) override;
    void cookies_for(const std::string&, CookiesDone done) override { done(std::vector<Cookie>{}); }

    RemotePage(App& app, WindowConfig config, int socket_fd, ClosedHandler on_closed);

private:
    void read_loop();
    void handle_line(std::string_view line);
    void write_line(const std::string& line);
    void shut();

    App& app_;
    WindowConfig config_;
    int fd_;
    ClosedHandler on_closed_;
    std::mutex write_mutex_;
    mutable std::mutex state_mutex_;
    bool destroyed_ = false;
    MemoryTarget memory_target_ = MemoryTarget::Normal;
    std::thread reader_;
};

}  // namespace shell
