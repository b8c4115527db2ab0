/*
 * Runs the application core: it keeps the windows by label, passes events between core code and
 * pages, answers the messages pages send, and assembles itself through a builder. Emitting code
 * checks the event name at once and posts the delivery, which runs later through the backend. A
 * page message is parsed, split into plugin and program commands, and answered through a responder
 * that encodes the envelope. Listener tables and the window table have separate mutexes, and
 * callbacks run on copies taken under the lock. The builder takes the single-instance guard before
 * the app exists, so later starts that arrive early are queued until the build hands them over.
 */
#include "shell/app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "plugin_commands.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/events.hpp"
#include "shell/single_instance.hpp"

namespace shell {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::shell"); }

// Compact text with no indentation. With the replace handler, invalid UTF-8 in a string becomes
// the replacement character; the library's default would throw here.
std::string json_text(const base::Json& value) {
    return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

}  // namespace

bool PageBridge::bridges(std::string_view label) const {
    return std::find(windows.begin(), windows.end(), label) != windows.end();
}

std::string page_address(std::string_view scheme, std::string_view page) {
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return std::string(scheme) + "://localhost/" + std::string(page);
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes) {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
        for (const auto& scheme : schemes) {
            // The match is case-sensitive and needs at least one character after the colon. For
            // scheme "foo", "foo:" has 4 characters and fails 4 > 4, while "foo:x" passes with 5.
            // The size test comes first because it also keeps the index on the next line in range.
            if (arg.size() > scheme.size() + 1 && arg.compare(0, scheme.size(), scheme) == 0 &&
                arg[scheme.size()] == ':') {
                urls.push_back(arg);
                // One match is enough; going on would add the same argument twice if a scheme were
                // listed twice.
                break;
            }
        }
    }
    return urls;
}

// ---------------------------------------------------------------- App

App::App(Context context, std::unique_ptr<Backend> backend)
    : context_(std::move(context)), backend_(std::move(backend)) {}

// Defined here, where SingleInstance is a complete type, because the app owns one through a
// unique_ptr and destroying it needs the full definition.
App::~App() = default;

bool App::has_plugin(Plugin plugin) const {
    return std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end();
}

base::Status App::emit(std::string_view name, base::Json payload) {
    // The text has to be made before the payload is moved into the call below.
    std::string text = json_text(payload);
    return emit_text(name, std::move(text), std::move(payload));
}

// Pages receive text written from the ordered value, so its key order survives for them; core
// listeners get the value converted to a plain base::Json.
base::Status App::emit_ordered(std::string_view name, const base::OrderedJson& payload) {
    return emit_text(name, base::to_compact_json(payload), base::Json(payload));
}

// Shared end of emit and emit_ordered: `text` goes to the pages and `payload` to the core
// listeners, and both must describe the same value. Success means that the event was posted, not
// that anyone received it.
base::Status App::emit_text(std::string_view name, std::string text, base::Json payload) {
    if (!is_valid_event_name(name)) {
        return base::fail(fmt::format(
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: \"{}\"", std::string(name)));
    }
    // The posted work holds a strong reference, so the app outlives it. This needs an app owned by
    // a shared_ptr, which is how the builder creates it.
    auto self = shared_from_this();
    std::string event(name);
    post([self, event = std::move(event), text = std::move(text), payload = std::move(payload)] {
        // The loop runs over a copy of the listener table made under the lock, so a callback may
        // call listen or unlisten without deadlocking. A listener removed during the loop is still
        // called in this round.
        for (auto& [id, entry] : [&] {
                 std::lock_guard lock(self->listeners_mutex_);
                 return self->core_listeners_;
             }()) {
            if (entry.first == event) entry.second(payload);
        }
        self->deliver(std::nullopt, event, text);
    });
    return base::ok();
}

// For payloads that already are JSON text: pages get the text unchanged, and it is parsed only
// when a core listener wants the event.
base::Status App::emit_json_text(std::string_view name, std::string text) {
    if (!is_valid_event_name(name)) {
        return base::fail(fmt::format(
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: \"{}\"", std::string(name)));
    }
    auto self = shared_from_this();
    post([self, event = std::string(name), text = std::move(text)] {
        std::optional<base::Json> payload;
        for (auto& [id, entry] : [&] {
                 std::lock_guard lock(self->listeners_mutex_);
                 return self->core_listeners_;
             }()) {
            if (entry.first != event) continue;
            // Parsed at most once, at the first matching listener, then reused. Text that cannot
            // be parsed reaches the listeners as a null value.
            if (!payload) payload = base::parse_json_lenient(text).value_or(base::Json());
            entry.second(*payload);
        }
        self->deliver(std::nullopt, event, text);
    });
    return base::ok();
}

// Reaches just the page with this label and skips the core listeners. If no such window exists, or
// its page does not listen, the event is dropped and the status is still ok.
base::Status App::emit_to(std::string_view label, std::string_view name, base::Json payload) {
    if (!is_valid_event_name(name)) {
        return base::fail(fmt::format(
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: \"{}\"", std::string(name)));
    }
    auto self = shared_from_this();
    post([self, target = std::string(label), event = std::string(name), text = json_text(payload)] {
        self->deliver(target, event, text);
    });
    return base::ok();
}

// Without a target the event goes to each window whose page listens for it. The loop uses a
// snapshot of the windows, so neither mutex is held while a window delivers.
void App::deliver(const std::optional<std::string>& target, const std::string& name,
                  const std::string& payload_text) {
    for (const auto& window : windows()) {
        if (target && window->label() != *target) continue;
        if (window->is_destroyed() || !page_listens(window->label(), name)) continue;
        window->deliver_event(name, payload_text);
    }
}

bool App::page_listens(const std::string& label, const std::string& name) const {
    std::lock_guard lock(listeners_mutex_);
    auto it = page_listeners_.find(label);
    if (it == page_listeners_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const auto& entry) { return entry.second == name; });
}

std::uint64_t App::listen(std::string name, EventCallback callback) {
    std::lock_guard lock(listeners_mutex_);
    std::uint64_t id = next_listener_++;
    core_listeners_.emplace(id, std::make_pair(std::move(name), std::move(callback)));
    return id;
}

void App::unlisten(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    core_listeners_.erase(id);
}

// Several hooks may be kept for the same event name. They run each time a page starts listening
// for it, with that page's window label.
void App::on_page_listen(std::string name, std::function<void(const std::string& label)> hook) {
    std::lock_guard lock(listeners_mutex_);
    page_listen_hooks_.emplace(std::move(name), std::move(hook));
}

void App::add_page_listener(const std::string& label, std::int64_t id, std::string event) {
    std::vector<std::function<void(const std::string&)>> hooks;
    {
        std::lock_guard lock(listeners_mutex_);
        // Hooks are looked up before `event` is moved into the table below, and copied so that
        // they can run unlocked.
        const auto [first, last] = page_listen_hooks_.equal_range(event);
        for (auto it = first; it != last; ++it) hooks.push_back(it->second);
        page_listeners_[label][id] = std::move(event);
    }
    // By now the listener is registered and the mutex is free, so a hook may emit the event
    // straight to this page, or add listeners itself.
    for (const auto& hook : hooks) hook(label);
}

void App::remove_page_listener(const std::string& label, std::int64_t id) {
    std::lock_guard lock(listeners_mutex_);
    auto it = page_listeners_.find(label);
    if (it != page_listeners_.end()) it->second.erase(id);
}

// Forgets the page listeners of a label, since a freshly loaded document has registered none yet;
// keeping the old ones would send it events for callbacks that are gone.
void App::page_loaded(const std::string& label) {
    std::lock_guard lock(listeners_mutex_);
    page_listeners_.erase(label);
}

// A label can be reused once its old window is destroyed, even while the old entry is still in the
// table. The mutex is not held during the backend's call, so code run from there can look up
// windows.
base::Result<std::shared_ptr<Window>> App::create_window(const WindowConfig& config) {
    if (config.label.empty()) return base::fail("a window needs a label");
    {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(config.label);
        if (it != windows_.end() && !it->second->is_destroyed()) {
            return base::fail(fmt::format("a window with label `{}` already exists", config.label));
        }
    }
    auto window = backend_->create_window(*this, config);
    if (!window) return window;
    page_loaded(config.label);
    std::lock_guard lock(windows_mutex_);
    windows_[config.label] = *window;
    return window;
}

// Registers a window that was made elsewhere, such as a helper's page, under the same label rules
// as create_window.
base::Status App::attach_window(std::shared_ptr<Window> window) {
    if (!window || window->label().empty()) return base::fail("a window needs a label");
    {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(window->label());
        if (it != windows_.end() && !it->second->is_destroyed()) {
            return base::fail(fmt::format("a window with label `{}` already exists", window->label()));
        }
    }
    page_loaded(window->label());
    std::lock_guard lock(windows_mutex_);
    // std::move is just a cast here: the label is read through `window` before the assignment
    // empties it.
    windows_[window->label()] = std::move(window);
    return base::ok();
}

std::shared_ptr<Window> App::window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

// Returns a snapshot that shares ownership, so callers can loop over it while windows are added or
// erased.
std::vector<std::shared_ptr<Window>> App::windows() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& [label, window] : windows_) out.push_back(window);
    return out;
}

void App::post(std::function<void()> work) { backend_->post(std::move(work)); }

void App::exit(int code) {
    // Stored before the quit is posted, so run() finds the code once the loop has ended.
    exit_code_.store(code);
    post([self = shared_from_this()] { self->backend_->quit(); });
}

void App::restart() {
    post([self = shared_from_this()] {
        logger()->info("restart requested");
        for (auto& hook : self->before_restart_) hook();
        std::vector<char*> argv;
        // The saved arguments become the whole argv, so the first one is the new process's
        // argv[0]. The pointers refer to start_args_ itself, which must stay unchanged until
        // execv.
        for (auto& arg : self->start_args_) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The single-instance lock and socket are close-on-exec, so the new image starts clean.
        self->release_single_instance();
        ::execv("/proc/self/exe", argv.data());
        logger()->error("restart failed: {}", std::strerror(errno));
    });
}

// The guard is moved out under the lock but destroyed after it, when `released` goes out of scope,
// so its destructor does not run with the mutex held.
void App::release_single_instance() {
    std::unique_ptr<SingleInstance> released;
    {
        std::lock_guard lock(single_instance_mutex_);
        released = std::move(single_instance_);
    }
}

// True when the guard is held afterwards. The mutex stays locked during the attempt, so two
// callers cannot both try to acquire. A failed attempt leaves the pointer null, and the call can
// be repeated.
bool App::retake_single_instance() {
    std::lock_guard lock(single_instance_mutex_);
    if (single_instance_) return true;
    if (!acquire_single_instance_) return false;
    single_instance_ = acquire_single_instance_();
    return single_instance_ != nullptr;
}

// Application handlers run first, in the order they were added, then the window's own. They share
// one event object, so a later handler sees and can change prevent_close. The table entry is
// erased last, so handlers can still find the window by label.
void App::handle_window_event(Window& window, WindowEvent& event) {
    for (auto& handler : window_handlers_) handler(*this, window, event);
    if (const auto& own = window.config().on_event) own(window, event);
    if (event.kind == WindowEventKind::Destroyed) {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(window.label());
        // A rebuilt window under the same label must survive the old one's destruction.
        if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
    }
}

// Text that cannot be parsed is still answered, with an error envelope, so the page's call does
// not stay open.
void App::handle_message(const std::string& window, std::string_view text,
                         std::function<void(std::string envelope)> reply) {
    auto message = bridge::parse_message(text);
    if (!message) {
        reply(bridge::encode_answer(base::fail(message.error())));
        return;
    }
    Invocation invocation{window, std::move(message->command), std::move(message->args)};
    handle_invoke(std::move(invocation), Responder([reply = std::move(reply)](base::Result<std::string> answer) {
                      reply(bridge::encode_answer(answer));
                  }));
}

void App::handle_invoke(Invocation invocation, Responder responder) {
    // A name like "plugin:event|listen" is handled entirely here and never reaches the program's
    // command handler.
    if (auto plugin = split_plugin_command(invocation.command)) {
        handle_plugin(invocation, *plugin, responder);
        return;
    }
    // The handler answers through its own responder, so a handler that declines (and releases
    // it) leaves this one free for the "not found" answer.
    const Responder forward([responder](base::Result<std::string> answer) { responder.answer(std::move(answer)); });
    try {
        if (command_handler_ && command_handler_(*this, invocation, forward)) return;
    } catch (const std::exception& error) {
        logger()->error("command {} failed: {}", invocation.command, error.what());
        responder.reject(error.what());
        return;
    }
    responder.reject(fmt::format("Command {} not found", invocation.command));
}

// Permission comes before lookup, so a refused command gives the same answer whether or not a
// handler exists. The check uses the full key "plugin:event|listen", the lookup the short form
// "event|listen".
void App::handle_plugin(const Invocation& invocation, const PluginCommand& command,
                        const Responder& responder) {
    if (auto allowed = check_plugin_command(context_.permissions, invocation.window, invocation.command); !allowed) {
        logger()->warn("refused {} from window {}", invocation.command, invocation.window);
        responder.reject(allowed.error());
        return;
    }
    auto handler = plugins::find(command.plugin + "|" + command.command);
    if (handler == nullptr) return responder.reject(fmt::format("{} is unsupported", invocation.command));
    handler(*this, invocation, responder);
}

// Sends one event whose payload is an array, even for a single link; with no matching argument
// nothing is emitted.
void App::deliver_deep_links(const std::vector<std::string>& args) {
    if (!has_plugin(Plugin::DeepLink)) return;
    auto urls = deep_link_urls(args, context_.deep_link_schemes);
    if (urls.empty()) return;
    base::Json payload = base::Json::array();
    for (auto& url : urls) payload.push_back(url);
    if (auto sent = emit("deep-link://new-url", std::move(payload)); !sent) {
        logger()->warn("deep link: {}", sent.error());
    }
}

base::Result<int> App::run() {
    if (auto started = start(); !started) return base::fail(started.error());
    int code = backend_->run_loop(*this);
    // A non-zero code from the backend's loop wins; otherwise the code given to exit() is
    // returned.
    return code != 0 ? code : exit_code_.load();
}

bool App::on_main_thread() const { return main_thread_.load() == std::this_thread::get_id(); }

base::Status App::start() {
    // Recorded before anything else, so on_main_thread() already answers correctly for code the
    // backend or the setup hook runs.
    main_thread_.store(std::this_thread::get_id());
    if (auto started = backend_->start(*this); !started) return base::fail(started.error());
    // The configured windows exist before the setup hook runs, so the hook can look them up. The
    // first window that fails ends the start.
    for (const auto& config : context_.windows) {
        auto window = create_window(config);
        if (!window) return base::fail(fmt::format("window {}: {}", config.label, window.error()));
    }
    if (setup_) {
        base::Status status;
        try {
            status = setup_(*this);
        } catch (const std::exception& error) {
            status = base::fail(error.what());
        }
        if (!status) return base::fail(status.error());
    }
    // Links this start was opened with reach the listeners that the setup hook registered.
    deliver_deep_links(start_args_);
    return base::ok();
}

// ---------------------------------------------------------------- Builder

struct Builder::SecondStartQueue {
    // Guards `app` and `pending`, which the listener thread's receiver and build() both touch.
    std::mutex mutex;
    // Weak, because the app owns the guard whose receiver owns this queue; a strong pointer would
    // form a cycle and the app would never be freed.
    std::weak_ptr<App> app;
    SecondStartHandler handler;
    std::vector<SecondStart> pending;

    // Called with the mutex held, so it just posts. The handler is copied into the work and runs
    // later, outside the lock.
    void dispatch(const std::shared_ptr<App>& target, SecondStart start) {
        target->post([target, start = std::move(start), handler = handler] {
            if (handler) handler(*target, start.args, start.cwd);
        });
    }
};

Builder::Builder(std::vector<std::string> args) : args_(std::move(args)) {}

// Takes the lock at once, not at build time, so the role of this start is known before an app or
// window is made.
Builder& Builder::plugin_single_instance(const std::string& identifier, SecondStartHandler handler,
                                         const std::filesystem::path& folder) {
    plugins_.push_back(Plugin::SingleInstance);
    queue_ = std::make_shared<SecondStartQueue>();
    queue_->handler = std::move(handler);
    std::error_code ec;
    // The error_code overload does not throw: if the working folder cannot be read, an empty one
    // is handed over.
    SecondStart mine{args_, std::filesystem::current_path(ec).string()};
    auto queue = queue_;
    auto receiver = [queue](SecondStart start) {
        std::lock_guard lock(queue->mutex);
        // The lock fails while no app has been built, or once it is gone; the start is then kept
        // in `pending`.
        if (auto app = queue->app.lock()) {
            queue->dispatch(app, std::move(start));
        } else {
            queue->pending.push_back(std::move(start));
        }
    };
    StartRole role = StartRole::Primary;
    auto acquired = SingleInstance::acquire(folder, identifier, mine, receiver, role);
    handed_over_ = role == StartRole::HandedOver;
    // Taking the guard back later hands nothing over: an empty start at most shows the holder.
    acquire_single_instance_ = [folder, identifier, receiver]() -> std::unique_ptr<SingleInstance> {
        StartRole again_role = StartRole::Primary;
        auto again = SingleInstance::acquire(folder, identifier, SecondStart{}, receiver, again_role);
        // Both a failed acquire and a hand-over to another holder end as null, which the caller
        // reads as not having the guard.
        return again ? std::move(*again) : nullptr;
    };
    if (role == StartRole::Refused) {
        refused_ = acquired ? std::string("the running instance did not take this start") : acquired.error();
        logger()->warn("single instance: another instance runs; this start ends: {}", refused_);
    } else if (!acquired) {
        // No lock could be had at all, so no other instance can be known of: one instance too
        // many beats none.
        logger()->warn("single instance: {}", acquired.error());
    } else {
        // Also reached after a hand-over, where the acquired pointer is null and no guard is kept.
        single_instance_ = std::move(*acquired);
    }
    return *this;
}

Builder& Builder::plugin_deep_link() {
    plugins_.push_back(Plugin::DeepLink);
    return *this;
}

// The file sink is added immediately, so later steps of the building are logged too. A failure is
// only a warning, and the plugin still counts as present.
Builder& Builder::plugin_log(const std::filesystem::path& folder, const std::string& file_name) {
    plugins_.push_back(Plugin::Log);
    if (auto added = base::log::add_file_sink(folder, file_name); !added) {
        logger()->warn("log file: {}", added.error());
    }
    return *this;
}

Builder& Builder::plugin_dialog() {
    plugins_.push_back(Plugin::Dialog);
    return *this;
}

Builder& Builder::plugin_opener() {
    plugins_.push_back(Plugin::Opener);
    return *this;
}

Builder& Builder::plugin_process() {
    plugins_.push_back(Plugin::Process);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_handlers_.push_back(std::move(handler));
    return *this;
}

Builder& Builder::on_before_restart(std::function<void()> hook) {
    before_restart_.push_back(std::move(hook));
    return *this;
}

// A second call replaces the handler, unlike window event handlers and restart hooks, which add
// up.
Builder& Builder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

// Moves the handlers, hooks, state and guard out of the builder, so a builder serves for one
// successful build; without a backend it returns before anything is moved.
base::Result<std::shared_ptr<App>> Builder::build(Context context, std::unique_ptr<Backend> backend) {
    if (!backend) return base::fail("no backend");
    auto app = std::make_shared<App>(std::move(context), std::move(backend));
    app->plugins_ = plugins_;
    app->command_handler_ = std::move(command_handler_);
    app->window_handlers_ = std::move(window_handlers_);
    app->before_restart_ = std::move(before_restart_);
    app->setup_ = std::move(setup_);
    app->start_args_ = args_;
    app->single_instance_ = std::move(single_instance_);
    app->acquire_single_instance_ = std::move(acquire_single_instance_);
    {
        std::lock_guard lock(app->state_mutex_);
        for (auto& [type, value] : pending_state_) app->state_[type] = std::move(value);
    }
    if (queue_) {
        // Publishing the app and emptying the queue happen under one lock. A start arriving
        // meanwhile waits, then sees the app, so none is lost or overtakes the queued ones. The
        // backend must accept posted work here, before it is started.
        std::lock_guard lock(queue_->mutex);
        queue_->app = app;
        for (auto& start : queue_->pending) queue_->dispatch(app, std::move(start));
        queue_->pending.clear();
    }
    return app;
}

}  // namespace shell
