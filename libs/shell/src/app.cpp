#include "shell/app.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "shell/events.hpp"
#include "shell/single_instance.hpp"

namespace shell {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::shell"); }

constexpr std::array<std::string_view, 6> kAppLabels{"main", "minimap", "clock", "hud", "banner",
                                                    "tabbar"};

std::string json_text(const base::Json& value) {
    return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

std::string arg_string(const base::Json& args, const char* key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

spdlog::level::level_enum page_log_level(const base::Json& level) {
    // Numeric levels of the page log call: 1 trace .. 5 error; names are taken as well.
    if (level.is_number_integer()) {
        switch (level.get<int>()) {
            case 1: return spdlog::level::trace;
            case 2: return spdlog::level::debug;
            case 3: return spdlog::level::info;
            case 4: return spdlog::level::warn;
            case 5: return spdlog::level::err;
            default: break;
        }
    }
    if (level.is_string()) {
        auto name = level.get<std::string>();
        if (name == "trace") return spdlog::level::trace;
        if (name == "debug") return spdlog::level::debug;
        if (name == "warn") return spdlog::level::warn;
        if (name == "error") return spdlog::level::err;
    }
    return spdlog::level::info;
}

}  // namespace

bool is_app_window_label(std::string_view label) {
    return std::find(kAppLabels.begin(), kAppLabels.end(), label) != kAppLabels.end();
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes) {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
        for (const auto& scheme : schemes) {
            if (arg.size() > scheme.size() + 1 && arg.compare(0, scheme.size(), scheme) == 0 &&
                arg[scheme.size()] == ':') {
                urls.push_back(arg);
                break;
            }
        }
    }
    return urls;
}

// ---------------------------------------------------------------- App

App::App(Context context, std::unique_ptr<Backend> backend)
    : context_(std::move(context)), backend_(std::move(backend)) {}

App::~App() = default;

bool App::has_plugin(Plugin plugin) const {
    return std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end();
}

base::Status App::emit(std::string_view name, base::Json payload) {
    std::string text = json_text(payload);
    return emit_text(name, std::move(text), std::move(payload));
}

base::Status App::emit_ordered(std::string_view name, const base::OrderedJson& payload) {
    return emit_text(name, base::to_compact_json(payload), base::Json(payload));
}

base::Status App::emit_text(std::string_view name, std::string text, base::Json payload) {
    if (!is_valid_event_name(name)) {
        return base::fail(fmt::format(
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: \"{}\"", std::string(name)));
    }
    auto self = shared_from_this();
    std::string event(name);
    post([self, event = std::move(event), text = std::move(text), payload = std::move(payload)] {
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

void App::page_loaded(const std::string& label) {
    std::lock_guard lock(listeners_mutex_);
    page_listeners_.erase(label);
}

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

std::shared_ptr<Window> App::window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& [label, window] : windows_) out.push_back(window);
    return out;
}

void App::post(std::function<void()> work) { backend_->post(std::move(work)); }

void App::exit(int code) {
    exit_code_.store(code);
    post([self = shared_from_this()] { self->backend_->quit(); });
}

void App::restart() {
    post([self = shared_from_this()] {
        logger()->info("restart requested");
        std::vector<char*> argv;
        for (auto& arg : self->start_args_) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The single-instance lock and socket are close-on-exec, so the new image starts clean.
        self->single_instance_.reset();
        ::execv("/proc/self/exe", argv.data());
        logger()->error("restart failed: {}", std::strerror(errno));
    });
}

void App::handle_window_event(Window& window, WindowEvent& event) {
    for (auto& handler : window_handlers_) handler(*this, window, event);
    if (event.kind == WindowEventKind::Destroyed) {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(window.label());
        // A rebuilt window under the same label must survive the old one's destruction.
        if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
    }
}

void App::handle_invoke(Invocation invocation, Responder responder) {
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

void App::handle_plugin(const Invocation& invocation, const PluginCommand& command,
                        const Responder& responder) {
    const PermissionTable& table = context_.permissions ? *context_.permissions : app_permissions();
    if (auto allowed = check_plugin_command(table, invocation.window, invocation.command); !allowed) {
        logger()->warn("refused {} from window {}", invocation.command, invocation.window);
        responder.reject(allowed.error());
        return;
    }
    const auto& args = invocation.args;
    const std::string key = command.plugin + "|" + command.command;

    if (key == "event|listen") {
        std::string event = arg_string(args, "event");
        if (!is_valid_event_name(event)) return responder.reject("invalid event name");
        std::int64_t id = args.contains("handler") && args["handler"].is_number_integer()
                              ? args["handler"].get<std::int64_t>()
                              : 0;
        std::lock_guard lock(listeners_mutex_);
        page_listeners_[invocation.window][id] = event;
        responder.resolve(id);
        return;
    }
    if (key == "event|unlisten") {
        std::int64_t id = args.contains("eventId") && args["eventId"].is_number_integer()
                              ? args["eventId"].get<std::int64_t>()
                              : 0;
        {
            std::lock_guard lock(listeners_mutex_);
            auto it = page_listeners_.find(invocation.window);
            if (it != page_listeners_.end()) it->second.erase(id);
        }
        responder.resolve(nullptr);
        return;
    }
    if (key == "event|emit") {
        base::Json payload = args.is_object() && args.contains("payload") ? args["payload"] : base::Json();
        auto sent = emit(arg_string(args, "event"), std::move(payload));
        if (!sent) return responder.reject(sent.error());
        responder.resolve(nullptr);
        return;
    }
    if (key == "dialog|message") {
        if (!has_plugin(Plugin::Dialog)) return responder.reject("the dialog plugin is not loaded");
        DialogRequest request;
        request.message = arg_string(args, "message");
        request.title = arg_string(args, "title");
        std::string kind = arg_string(args, "kind");
        request.kind = kind == "error" ? DialogKind::Error
                       : kind == "warning" ? DialogKind::Warning
                                           : DialogKind::Info;
        std::string buttons = arg_string(args, "buttons");
        if (args.is_object() && args.contains("buttons") && args["buttons"].is_object()) buttons = "custom";
        request.ask = buttons == "YesNo" || buttons == "OkCancel" || buttons == "YesNoCancel";
        backend_->show_dialog(request, [responder](bool answer) { responder.resolve(answer); });
        return;
    }
    if (key == "opener|open_url") {
        if (!has_plugin(Plugin::Opener)) return responder.reject("the opener plugin is not loaded");
        std::string url = arg_string(args, "url");
        if (auto scoped = check_opener_url(table, url); !scoped) return responder.reject(scoped.error());
        // The optional program to open it with is ignored: the desktop's default handler opens it.
        auto opened = backend_->open_url(url);
        if (!opened) return responder.reject(opened.error());
        responder.resolve(nullptr);
        return;
    }
    if (key == "log|log") {
        auto level = page_log_level(args.is_object() && args.contains("level") ? args["level"] : base::Json());
        std::string target = "webview:" + invocation.window;
        base::log::get(target)->log(level, "{}", arg_string(args, "message"));
        responder.resolve(nullptr);
        return;
    }
    if (key == "process|restart") {
        if (!has_plugin(Plugin::Process)) return responder.reject("the process plugin is not loaded");
        responder.resolve(nullptr);
        restart();
        return;
    }
    responder.reject(fmt::format("{} is unsupported", invocation.command));
}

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
    return code != 0 ? code : exit_code_.load();
}

base::Status App::start() {
    if (auto started = backend_->start(*this); !started) return base::fail(started.error());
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
    std::mutex mutex;
    std::weak_ptr<App> app;
    SecondStartHandler handler;
    std::vector<SecondStart> pending;

    void dispatch(const std::shared_ptr<App>& target, SecondStart start) {
        target->post([target, start = std::move(start), handler = handler] {
            if (handler) handler(*target, start.args, start.cwd);
        });
    }
};

Builder::Builder(std::vector<std::string> args) : args_(std::move(args)) {}

Builder& Builder::plugin_single_instance(const std::string& identifier, SecondStartHandler handler,
                                         std::optional<std::filesystem::path> socket_folder) {
    plugins_.push_back(Plugin::SingleInstance);
    queue_ = std::make_shared<SecondStartQueue>();
    queue_->handler = std::move(handler);
    std::error_code ec;
    SecondStart mine{args_, std::filesystem::current_path(ec).string()};
    auto folder = socket_folder ? *socket_folder : SingleInstance::default_folder(std::filesystem::temp_directory_path(ec));
    auto queue = queue_;
    auto acquired = SingleInstance::acquire(
        folder, identifier, mine,
        [queue](SecondStart start) {
            std::lock_guard lock(queue->mutex);
            if (auto app = queue->app.lock()) {
                queue->dispatch(app, std::move(start));
            } else {
                queue->pending.push_back(std::move(start));
            }
        },
        handed_over_);
    if (!acquired) {
        // Without the lock we still run: one instance too many beats none.
        logger()->warn("single instance: {}", acquired.error());
    } else {
        single_instance_ = std::move(*acquired);
    }
    return *this;
}

Builder& Builder::plugin_deep_link() {
    plugins_.push_back(Plugin::DeepLink);
    return *this;
}

Builder& Builder::plugin_log(std::filesystem::path folder) {
    plugins_.push_back(Plugin::Log);
    if (auto added = base::log::add_file_sink(folder, "thevorn-overlay.log"); !added) {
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

Builder& Builder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

base::Result<std::shared_ptr<App>> Builder::build(Context context, std::unique_ptr<Backend> backend) {
    if (!backend) return base::fail("no backend");
    if (context.permissions == nullptr) context.permissions = &app_permissions();
    auto app = std::make_shared<App>(std::move(context), std::move(backend));
    app->plugins_ = plugins_;
    app->command_handler_ = std::move(command_handler_);
    app->window_handlers_ = std::move(window_handlers_);
    app->setup_ = std::move(setup_);
    app->start_args_ = args_;
    app->single_instance_ = std::move(single_instance_);
    {
        std::lock_guard lock(app->state_mutex_);
        for (auto& [type, value] : pending_state_) app->state_[type] = std::move(value);
    }
    if (queue_) {
        std::lock_guard lock(queue_->mutex);
        queue_->app = app;
        for (auto& start : queue_->pending) queue_->dispatch(app, std::move(start));
        queue_->pending.clear();
    }
    return app;
}

}  // namespace shell
