#pragma once
// The application: configuration, windows, the command bridge, the event bus, managed state and
// the plugins, over a backend (GTK webviews or the in-memory one used by tests).
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "base/json.hpp"
#include "base/responder.hpp"
#include "base/result.hpp"
#include "shell/assets.hpp"
#include "shell/permissions.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"

namespace shell {

class App;
class Backend;

// How the application's own pages reach the core. Only windows named here get the bridge, and
// only while they show a page of `scheme`.
struct PageBridge {
    std::string scheme;            // pages are served as <scheme>://localhost/<asset key>
    std::string message_handler;   // the page posts to window.webkit.messageHandlers.<name>
    std::string event_function;    // global function of the page the core calls with each event
    std::vector<std::string> windows;  // labels of the windows whose pages get the bridge
    // Run at document start in the top frame of those pages, before any page script.
    std::string start_script;
    // When set: the global under which the top frame of those pages finds a key of this run,
    // which its bridge messages must begin with. Other frames never get it, so only the top
    // frame of our own pages is answered.
    std::string frame_key_global;

    bool bridges(std::string_view label) const;
};

// Everything decided before any window exists; the application supplies all of it.
struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the webview data folder
    std::string package_name;  // the program's build name, shown to automation clients
    std::string description;
    std::vector<WindowConfig> windows;  // opened at start; the first is the main window
    std::vector<std::string> deep_link_schemes;
    std::filesystem::path local_data_dir;    // the product's local data folder
    std::filesystem::path webview_data_dir;  // cookies, local storage
    std::vector<std::filesystem::path> local_file_folders;  // below local_data_dir
    PageBridge pages;
    PermissionTable permissions;  // empty: no plugin command is allowed
    WindowIcon default_window_icon;  // every window's icon when valid
    AssetTable assets;
};

// The address of one of the application's pages: "<scheme>://localhost/<key>".
std::string page_address(std::string_view scheme, std::string_view page);

// One command call from a page.
struct Invocation {
    std::string window;   // label of the calling window
    std::string command;  // "add_waypoint_here", "plugin:event|listen"
    base::Json args;
};

// Answers one call exactly once, from any thread; the answer reaches the page on the main thread.
using Responder = base::Responder;

// Returns false when it does not know the command (the page then gets "Command {name} not found").
using CommandHandler = std::function<bool(App&, const Invocation&, const Responder&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using SetupHook = std::function<base::Status(App&)>;
using SecondStartHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
using EventCallback = std::function<void(const base::Json& payload)>;

enum class Plugin { SingleInstance, DeepLink, Log, Dialog, Opener, Process };

// Message boxes of the dialog plugin; the GTK backend shows dialogs, tests answer in code.
enum class DialogKind { Info, Warning, Error };
struct DialogRequest {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::Info;
    bool ask = false;  // yes/no instead of a single button
    // The page's own words for the yes and no (or OK and cancel) buttons; empty: the toolkit's.
    std::string yes_label;
    std::string no_label;
};

struct OpenRequest {
    std::string url;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual base::Status start(App& app) = 0;  // main thread, before any window
    virtual base::Result<std::shared_ptr<Window>> create_window(App& app,
                                                               const WindowConfig& config) = 0;
    virtual void post(std::function<void()> work) = 0;  // any thread, never waits
    virtual int run_loop(App& app) = 0;
    virtual void quit() = 0;
    // Calls `done` with the user's answer (true for OK/yes) on the main thread.
    virtual void show_dialog(const DialogRequest& request, std::function<void(bool)> done) = 0;
    virtual base::Status open_url(const std::string& url) = 0;
};

class App : public std::enable_shared_from_this<App> {
public:
    App(Context context, std::unique_ptr<Backend> backend);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Context& context() const { return context_; }
    Backend& backend() { return *backend_; }

    // ---- events ----
    // Checks the name and posts the delivery to the main loop; never waits. `payload` null is
    // what an event without payload carries.
    base::Status emit(std::string_view name, base::Json payload = nullptr);
    // A record whose keys must reach the pages in their declared order.
    base::Status emit_ordered(std::string_view name, const base::OrderedJson& payload);
    // A payload already written as compact JSON text, for records too large to build as a tree
    // for every event; core listeners of the event get it read back.
    base::Status emit_json_text(std::string_view name, std::string text);
    base::Status emit_to(std::string_view label, std::string_view name, base::Json payload = nullptr);
    // Core-side listener, called on the main thread.
    std::uint64_t listen(std::string name, EventCallback callback);
    void unlisten(std::uint64_t id);
    // Called on the main thread with the window's label each time a page starts listening to
    // `name`, once its listener is in place: how a standing state announced before that page
    // was there (or listened) still reaches it.
    void on_page_listen(std::string name, std::function<void(const std::string& label)> hook);
    // Whether the page in window `label` listens to `name` now.
    bool page_listens(const std::string& label, const std::string& name) const;

    // ---- windows (main thread) ----
    base::Result<std::shared_ptr<Window>> create_window(const WindowConfig& config);
    // A window the backend did not make (a page shown by a helper program); its label must be free.
    base::Status attach_window(std::shared_ptr<Window> window);
    std::shared_ptr<Window> window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // ---- main loop ----
    void post(std::function<void()> work);  // any thread
    // True on the thread that started the application (the one that runs the loop).
    bool on_main_thread() const;
    void exit(int code);                    // any thread
    int exit_code() const { return exit_code_.load(); }
    void restart();                         // any thread; replaces the process
    // Any thread. Lets go of the single-instance lock and socket, so that a replacement program
    // started now becomes the instance; retake_single_instance takes them back when it did not
    // start (false when another instance holds them meanwhile).
    void release_single_instance();
    bool retake_single_instance();

    // ---- managed state ----
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        state_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(state_mutex_);
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // ---- called by the backends ----
    // One bridge message of a page (wire text); `reply` gets the answer's envelope exactly once,
    // on whichever thread answers.
    void handle_message(const std::string& window, std::string_view text,
                        std::function<void(std::string envelope)> reply);
    void handle_invoke(Invocation invocation, Responder responder);
    void handle_window_event(Window& window, WindowEvent& event);
    void page_loaded(const std::string& label);  // a new document forgets its listeners

    bool has_plugin(Plugin plugin) const;
    const std::vector<Plugin>& plugins() const { return plugins_; }

    // ---- event listeners of the pages (the event plugin) ----
    void add_page_listener(const std::string& label, std::int64_t id, std::string event);
    void remove_page_listener(const std::string& label, std::int64_t id);

private:
    friend class Builder;
    base::Status emit_text(std::string_view name, std::string text, base::Json payload);
    void deliver(const std::optional<std::string>& target, const std::string& name,
                 const std::string& payload_text);
    void handle_plugin(const Invocation& invocation, const PluginCommand& command,
                       const Responder& responder);

    Context context_;
    std::unique_ptr<Backend> backend_;
    std::vector<Plugin> plugins_;
    CommandHandler command_handler_;
    std::vector<WindowEventHandler> window_handlers_;
    std::vector<std::function<void()>> before_restart_;
    SetupHook setup_;
    std::atomic<int> exit_code_{0};
    std::atomic<std::thread::id> main_thread_{};
    std::vector<std::string> start_args_;

    mutable std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;

    mutable std::mutex listeners_mutex_;
    std::map<std::uint64_t, std::pair<std::string, EventCallback>> core_listeners_;
    // label -> (page listener id -> event name)
    std::map<std::string, std::map<std::int64_t, std::string>, std::less<>> page_listeners_;
    std::multimap<std::string, std::function<void(const std::string&)>> page_listen_hooks_;
    std::uint64_t next_listener_ = 1;

    mutable std::mutex state_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> state_;

    std::mutex single_instance_mutex_;
    std::unique_ptr<SingleInstance> single_instance_;
    std::function<std::unique_ptr<SingleInstance>()> acquire_single_instance_;

public:
    // Runs the application: opens the configured windows, runs the setup hook, delivers the start
    // arguments' deep links and runs the loop. Returns the exit code.
    base::Result<int> run();
    // Everything of run() but the loop: backend, configured windows, setup hook, start links.
    base::Status start();

    // The deep-link plugin's share of a second start (or of our own arguments): every argument
    // that is a URL of a registered scheme goes out as "deep-link://new-url".
    void deliver_deep_links(const std::vector<std::string>& args);
    const std::vector<std::string>& start_args() const { return start_args_; }
};

// Assembles an App. Plugins keep the order in which they are added.
class Builder {
public:
    explicit Builder(std::vector<std::string> args = {});

    // Checked here, before the caller loads any state: when another instance holds the lock the
    // arguments go to it and `handed_over()` turns true, or, when it does not take them,
    // `refused()` says why; either way the caller must end.
    // `folder` holds the lock file (and the socket when its path fits); every start of the
    // same user must compute the same folder.
    Builder& plugin_single_instance(const std::string& identifier, SecondStartHandler handler,
                                    const std::filesystem::path& folder);
    Builder& plugin_deep_link();
    // Log records of level Info and above also go to `folder`/`file_name`.
    Builder& plugin_log(const std::filesystem::path& folder, const std::string& file_name);
    Builder& plugin_dialog();
    Builder& plugin_opener();
    Builder& plugin_process();
    Builder& on_window_event(WindowEventHandler handler);
    // Runs on the main thread right before a restart replaces the process image, which skips
    // every destructor and the code after the main loop: the place to save what must not be lost.
    Builder& on_before_restart(std::function<void()> hook);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);
    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        pending_state_.emplace_back(std::type_index(typeid(T)), std::move(value));
        return *this;
    }

    bool handed_over() const { return handed_over_; }
    // Another instance holds the lock but did not take this start's arguments: why, or empty.
    // This start must end without running.
    const std::string& refused() const { return refused_; }
    const std::vector<Plugin>& plugins() const { return plugins_; }

    base::Result<std::shared_ptr<App>> build(Context context, std::unique_ptr<Backend> backend);

    struct SecondStartQueue;

private:
    std::shared_ptr<SecondStartQueue> queue_;
    std::vector<std::string> args_;
    std::vector<Plugin> plugins_;
    CommandHandler command_handler_;
    std::vector<WindowEventHandler> window_handlers_;
    std::vector<std::function<void()>> before_restart_;
    SetupHook setup_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> pending_state_;
    std::unique_ptr<SingleInstance> single_instance_;
    std::function<std::unique_ptr<SingleInstance>()> acquire_single_instance_;
    SecondStartHandler second_start_;
    bool handed_over_ = false;
    std::string refused_;
};

// Deep-link URLs of the schemes among command-line arguments.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes);

}  // namespace shell
