/*
 * Runs the shell without a desktop: windows are plain state in memory, and dialogs, opened
 * addresses and page events are recorded in lists. Posted work waits in a queue guarded by a mutex
 * until run_pending drains it on the calling thread. Windows report their events to the App
 * through a callback given at creation. invoke sends a command along the same message path a page
 * uses and pumps the queue until the answer arrives.
 */
#include "shell/headless/backend.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "shell/bridge_protocol.hpp"

namespace shell::headless {
namespace {
// Gives each window a different handle, starting at 0x1000, even when windows are built on several
// threads.
std::atomic<std::uintptr_t> next_handle{0x1000};
}

base::Status HeadlessBackend::start(App&) { return base::ok(); }

base::Result<std::shared_ptr<Window>> HeadlessBackend::create_window(App& app, const WindowConfig& config) {
    if (fail_create) return base::fail("window build refused");
    // The window's callback holds the App weakly, so a window cannot keep it alive, and events
    // after its end are dropped. The App must already be owned by a shared_ptr for
    // shared_from_this to work.
    std::weak_ptr<App> weak = app.shared_from_this();
    auto window = std::make_shared<HeadlessWindow>(config, [weak](Window& w, WindowEvent& e) {
        if (auto target = weak.lock()) target->handle_window_event(w, e);
    });
    return std::shared_ptr<Window>(window);
}

void HeadlessBackend::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

std::size_t HeadlessBackend::run_pending() {
    std::size_t count = 0;
    for (;;) {
        // The item is moved out and the lock released before it runs, so work may itself call post
        // without a deadlock. Items added that way run in this same call and are counted.
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return count;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        ++count;
    }
}

// quit_ is read only between drains, so items already queued still run after one of them calls
// quit.
int HeadlessBackend::run_loop(App&) {
    // Tests drive the loop themselves; run what is queued until quit is asked or nothing is left.
    while (!quit_ && run_pending() > 0) {
    }
    return 0;
}

void HeadlessBackend::quit() { quit_ = true; }

// A plain message is answered with true at once. A question gets dialog_answer, unless
// hold_questions is set: then its callback is stored in open_questions and nothing is answered
// here.
void HeadlessBackend::show_dialog(const DialogRequest& request, std::function<void(bool)> done) {
    dialogs.push_back(request);
    if (request.ask && hold_questions) {
        open_questions.push_back(std::move(done));
        return;
    }
    done(request.ask ? dialog_answer : true);
}

base::Status HeadlessBackend::open_url(const std::string& url) {
    opened_urls.push_back(url);
    return base::ok();
}

base::Result<base::Json> HeadlessBackend::invoke(App& app, const std::string& label,
                                                 const std::string& command, base::Json args) {
    // The optional tells whether an answer has come, the result inside whether it succeeded. It is
    // shared so that a callback can write to it whichever thread it runs on.
    auto answer = std::make_shared<std::optional<base::Result<base::Json>>>();
    // The page side only reaches the core through its own window's bridge, in the wire form.
    app.handle_message(label, bridge::encode_message(command, args), [this, answer](std::string envelope) {
        // The write goes through the queue, so it happens on the thread that drains it and not on
        // the one that answers.
        post([answer, value = bridge::decode_answer(envelope)] { *answer = value; });
    });
    // There is no time limit, and other queued work runs here too. A command that waits on a held
    // question keeps this loop going until that question is answered.
    while (!answer->has_value()) {
        if (run_pending() == 0 && !answer->has_value()) {
            // Nothing queued yet: an asynchronous command answers from another thread.
            std::this_thread::yield();
        }
    }
    return **answer;
}

HeadlessWindow::HeadlessWindow(WindowConfig config, std::function<void(Window&, WindowEvent&)> events)
    : page(config.page), config_(std::move(config)), on_event_(std::move(events)),
      handle_(next_handle.fetch_add(1)) {
    // Reads config_, as the parameter has been moved from by now.
    visible_ = config_.visible;
    rect_ = {config_.x.value_or(0), config_.y.value_or(0), config_.width, config_.height};
}

base::Status HeadlessWindow::show() {
    if (destroyed_) return base::fail("window destroyed");
    if (refuse) return base::fail("refused");
    visible_ = true;
    return base::ok();
}
base::Status HeadlessWindow::hide() {
    if (destroyed_) return base::fail("window destroyed");
    if (refuse) return base::fail("refused");
    visible_ = false;
    return base::ok();
}
base::Status HeadlessWindow::focus() {
    if (destroyed_) return base::fail("window destroyed");
    focused = true;
    return base::ok();
}
base::Status HeadlessWindow::unminimize() {
    if (destroyed_) return base::fail("window destroyed");
    minimized = false;
    return base::ok();
}
base::Status HeadlessWindow::move(int x, int y) {
    if (destroyed_) return base::fail("window destroyed");
    if (refuse) return base::fail("refused");
    // The position is stored in physical pixels while the size stays logical: at scale 1.5,
    // move(10, 20) stores 15 and 30.
    rect_.x = static_cast<int>(x * scale);
    rect_.y = static_cast<int>(y * scale);
    return base::ok();
}
base::Status HeadlessWindow::resize(int width, int height) {
    if (destroyed_) return base::fail("window destroyed");
    if (refuse) return base::fail("refused");
    // Drops the exact size left by resize_physical, which physical_rect would otherwise go on
    // reporting.
    physical_size_.reset();
    // A size below the configured minimum is raised to it; without a minimum the floor is 1, which
    // also catches zero and negative values.
    rect_.width = std::max(width, config_.min_width.value_or(1));
    rect_.height = std::max(height, config_.min_height.value_or(1));
    return base::ok();
}
base::Status HeadlessWindow::destroy() {
    if (destroyed_) return base::ok();
    // Set before the event goes out, so a handler that calls destroy again returns at once and
    // Destroyed is sent a single time.
    destroyed_ = true;
    visible_ = false;
    WindowEvent event{WindowEventKind::Destroyed};
    if (on_event_) on_event_(*this, event);
    return base::ok();
}
base::Status HeadlessWindow::reload() {
    ++reloads;
    return base::ok();
}
base::Status HeadlessWindow::navigate(const std::string& target) {
    page = target;
    return base::ok();
}
std::optional<std::uintptr_t> HeadlessWindow::native_handle() const { return handle_; }
base::Status HeadlessWindow::set_ignore_cursor_events(bool ignore) {
    if (destroyed_) return base::fail("window destroyed");
    ignore_cursor_ = ignore;
    return base::ok();
}
// Logical sizes and positions times the scale, as a desktop with that scale shows them.
base::Status HeadlessWindow::move_physical(int x, int y) {
    if (destroyed_) return base::fail("window destroyed");
    if (refuse) return base::fail("refused");
    rect_.x = x;
    rect_.y = y;
    return base::ok();
}
base::Status HeadlessWindow::resize_physical(int width, int height) {
    if (destroyed_) return base::fail("window destroyed");
    if (refuse) return base::fail("refused");
    rect_.width = static_cast<int>(width / scale);
    rect_.height = static_cast<int>(height / scale);
    // The logical size is cut to whole numbers, so the request is kept as given: 100 at scale 1.5
    // is stored as 66, which would come back as 99.
    physical_size_ = {width, height};
    return base::ok();
}
WindowRect HeadlessWindow::physical_rect() const {
    if (physical_size_) return {rect_.x, rect_.y, physical_size_->first, physical_size_->second};
    return {rect_.x, rect_.y, static_cast<int>(rect_.width * scale + 0.5), static_cast<int>(rect_.height * scale + 0.5)};
}
base::Status HeadlessWindow::show_webview() {
    if (destroyed_) return base::fail("window destroyed");
    webview_shown_ = true;
    return base::ok();
}
void HeadlessWindow::deliver_event(const std::string& name, const std::string& payload_json) {
    auto payload = base::parse_json_lenient(payload_json);
    // Text that does not parse is still recorded, with a default Json value beside the raw string.
    events.push_back({name, payload ? *payload : base::Json(), payload_json});
}
void HeadlessWindow::cookies_for(const std::string& url, CookiesDone done) {
    // The query is recorded before the failure checks, so failed lookups are listed too.
    cookie_queries.push_back(url);
    if (destroyed_) return done(base::fail("window destroyed"));
    if (cookies_fail) return done(base::fail("cookie store unavailable"));
    done(cookies);
}
bool HeadlessWindow::visit(const std::string& url) {
    if (destroyed_) return false;
    // Without a navigation callback every address is accepted. A refused one is recorded and
    // leaves page unchanged.
    if (config_.navigation && !config_.navigation(url)) {
        refused.push_back(url);
        return false;
    }
    visited.push_back(url);
    page = url;
    return true;
}
void HeadlessWindow::request_close() {
    WindowEvent event{WindowEventKind::CloseRequested};
    if (on_event_) on_event_(*this, event);
    // The handler gets the event by reference and can set prevent_close to keep the window.
    // Otherwise destroy sends a second event, Destroyed.
    if (!event.prevent_close) destroy();
}

}  // namespace shell::headless
