#pragma once
// In-memory backend for tests of the application: windows are records, the page side is
// scripted (it calls commands and records the events it receives), the loop is a queue.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::headless {

struct ReceivedEvent {
    std::string name;
    base::Json payload;
    std::string payload_text;  // as the page receives it
};

class HeadlessWindow;

class HeadlessBackend final : public Backend {
public:
    base::Status start(App& app) override;
    base::Result<std::shared_ptr<Window>> create_window(App& app, const WindowConfig& config) override;
    void post(std::function<void()> work) override;
    int run_loop(App& app) override;
    void quit() override;
    void show_dialog(const DialogRequest& request, std::function<void(bool)> done) override;
    base::Status open_url(const std::string& url) override;

    // Runs queued work until the queue is empty; returns how many items ran.
    std::size_t run_pending();

    // Scripted page side of a window: a command call, sent as the page sends it (wire text),
    // that runs the loop until answered.
    base::Result<base::Json> invoke(App& app, const std::string& label, const std::string& command,
                                    base::Json args = base::Json::object());

    std::vector<DialogRequest> dialogs;
    bool dialog_answer = true;
    // Set by a test: questions stay open, as on a desktop, until the test answers them.
    bool hold_questions = false;
    std::vector<std::function<void(bool)>> open_questions;
    std::vector<std::string> opened_urls;
    bool fail_create = false;  // set by a test: window builds fail

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
};

class HeadlessWindow final : public Window {
public:
    explicit HeadlessWindow(WindowConfig config, std::function<void(Window&, WindowEvent&)> events);
    const std::string& label() const override { return config_.label; }
    const WindowConfig& config() const override { return config_; }
    base::Status show() override;
    base::Status hide() override;
    base::Status focus() override;
    base::Status unminimize() override;
    base::Status move(int x, int y) override;
    base::Status resize(int width, int height) override;
    base::Status destroy() override;
    base::Status reload() override;
    base::Status navigate(const std::string& page) override;
    bool is_visible() const override { return visible_; }
    bool is_minimized() const override { return minimized; }
    bool is_destroyed() const override { return destroyed_; }
    WindowRect outer_rect() const override { return rect_; }
    std::optional<std::uintptr_t> native_handle() const override;
    void allow_microphone(bool allowed) override { microphone_ = allowed; }
    base::Status set_ignore_cursor_events(bool ignore) override;
    bool ignores_cursor_events() const override { return ignore_cursor_; }
    double scale_factor() const override { return scale; }
    base::Status move_physical(int x, int y) override;
    base::Status resize_physical(int width, int height) override;
    WindowRect physical_rect() const override;
    bool webview_shown() const override { return webview_shown_; }
    base::Status show_webview() override;
    void set_memory_target(MemoryTarget target) override { memory_target_ = target; }
    MemoryTarget memory_target() const override { return memory_target_; }
    // Set by a test: something hid the webview widget.
    void hide_webview() { webview_shown_ = false; }
    void deliver_event(const std::string& name, const std::string& payload_json) override;
    // Answers from `cookies` (every URL alike), or fails while `cookies_fail` is set.
    void cookies_for(const std::string& url, CookiesDone done) override;

    // The user clicks the close button.
    void request_close();
    // The page goes to `url` (a link, a script or a redirect): the navigation handler decides;
    // an allowed address becomes `page`, a refused one is kept in `refused`. True when allowed.
    bool visit(const std::string& url);

    std::vector<Cookie> cookies;  // set by a test: what the view holds
    bool cookies_fail = false;
    std::vector<std::string> visited;
    std::vector<std::string> refused;
    std::vector<std::string> cookie_queries;

    std::vector<ReceivedEvent> events;
    std::string page;
    bool focused = false;
    bool minimized = false;  // set by a test: the user minimised it
    bool microphone_ = false;
    int reloads = 0;
    double scale = 1.0;  // set by a test
    // Set by a test: the window operations (show, hide, move, resize) fail while true.
    bool refuse = false;

private:
    WindowConfig config_;
    std::function<void(Window&, WindowEvent&)> on_event_;
    bool visible_ = false;
    bool destroyed_ = false;
    WindowRect rect_;
    std::uintptr_t handle_;
    bool ignore_cursor_ = false;
    bool webview_shown_ = true;
    std::optional<std::pair<int, int>> physical_size_;
    MemoryTarget memory_target_ = MemoryTarget::Normal;
};

}  // namespace shell::headless
