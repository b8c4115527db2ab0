/*
 * Runs voice in a separate host program and follows its life from start to end. Starting spawns
 * the host with one end of a socket pair and attaches a hidden page to the other end; the page's
 * state reports then tell when voice has ended and the host should leave. A waiter thread reaps
 * the process and posts its end to the application's loop, while timer threads end a host that
 * stays silent or ignores a quit request. These threads share one mutex and a generation number,
 * which lets late news of an earlier host be recognised and ignored.
 */
#include "app/voice_host.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/events.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "commands/registry.hpp"
#include "shell/app.hpp"
#include "shell/remote_page.hpp"

// POSIX leaves the declaration of this variable to the program; child_environment reads it.
extern char** environ;

namespace thevorn_overlay_lib::app {
namespace {

auto voice_logger() { return base::log::get("thevorn_overlay_lib::voice"); }

// The host's end of the socket in the child.
constexpr int kChildSocketFd = 3;
// A host whose page reports nothing this long after its start is ended.
constexpr auto kFirstStateLimit = std::chrono::seconds(40);
// After the quit request, the host has this long to leave on its own.
constexpr auto kQuitGrace = std::chrono::seconds(5);
// When the program quits, the host has this long to leave before it is ended.
constexpr auto kEndGrace = std::chrono::seconds(2);
// Chromium's device ids are 64 hex digits; anything much longer is no device id.
constexpr std::size_t kMaxDeviceId = 256;

// The process id, flags and page are shared by the command, loop, waiter and timer threads, and
// are read and written under the mutex. Calls into the page and the event to the pages are made
// after it is released.
class VoiceHost final : public VoiceHostServices, public std::enable_shared_from_this<VoiceHost> {
public:
    VoiceHost(std::weak_ptr<shell::App> app, std::string program) : app_(std::move(app)), program_(std::move(program)) {}

    // Only a signal is sent here. The waiter thread has its own copy of the process id and holds
    // this object weakly, so it can still reap the host afterwards.
    ~VoiceHost() override {
        std::lock_guard lock(mutex_);
        if (pid_ > 0 && !reaped_) ::kill(pid_, SIGTERM);
    }

    // Says only that a program path is known; whether it can be started shows in start.
    bool available() const override { return !program_.empty(); }

    // Stays true for a moment after the process has ended, until exited has run on the
    // application's loop.
    bool running() const override {
        std::lock_guard lock(mutex_);
        return pid_ > 0;
    }

    base::Status start(const VoiceChoices& choices) override;

    void end() override;

    // The relayed store of the host's engine: busy while connecting or connected; once idle
    // again after that, the host is asked to leave.
    void on_state(const base::Json& state) {
        // A payload that is not an object counts as idle.
        const bool busy = state.is_object() && (state.value("active", false) || state.value("connecting", false));
        bool quit = false;
        std::shared_ptr<shell::RemotePage> page;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            // A report that arrives when no host is held is ignored.
            if (pid_ <= 0) return;
            reported_ = true;
            if (busy) busy_ = true;
            // Idle counts as the end only after a busy report. With reports idle, connecting,
            // active, idle, the first idle changes nothing and the last one asks the host to
            // leave; quitting_ keeps a further idle from asking again.
            if (!busy && busy_ && !quitting_) {
                quit = true;
                quitting_ = true;
            }
            page = page_;
            // Copied under the lock and used after it, so that the timer below is tied to the host
            // this report was about.
            generation = generation_;
        }
        if (!quit) return;
        voice_logger()->info("voice host: voice ended; asking the host to leave");
        if (page) page->request_quit();
        end_later(generation, kQuitGrace);
    }

private:
    // Runs on the application's loop once the waiter has reaped that generation's process.
    void exited(std::uint64_t generation, int status);
    // SIGTERM to this generation's host after `delay` unless it is gone.
    void end_later(std::uint64_t generation, std::chrono::seconds delay, bool only_if_silent = false);

    // Weak, because the application's listener and the posted tasks lead back to this object.
    std::weak_ptr<shell::App> app_;
    std::string program_;
    mutable std::mutex mutex_;
    // Above zero while a host is held, -1 otherwise.
    pid_t pid_ = -1;
    // The waiter has reaped `pid_`: from then on the id may name another process, so nothing
    // signals it, though the end has yet to reach the main loop.
    bool reaped_ = false;
    // Goes up at each start and again in end. Threads and posted tasks carry the number they were
    // made with and do nothing to this object once it differs.
    std::uint64_t generation_ = 0;
    // Set by the first state report of any kind; it answers the silence timer and decides the
    // reason given at the end.
    bool reported_ = false;
    // Stays set once the host has been connecting or connected, until the next start clears it.
    bool busy_ = false;
    bool quitting_ = false;
    std::shared_ptr<shell::RemotePage> page_;
    // Zero means not yet listening. The listener is kept when a host ends, so a second start does
    // not add another and handle each report twice.
    std::uint64_t state_listener_ = 0;
};

// A device id is an opaque text of the engine's; one that cannot be one is left out.
bool device_id_usable(std::string_view id) { return !id.empty() && id.size() <= kMaxDeviceId; }

// Keeps the unreserved URL characters and writes the others byte by byte as two hex digits. An
// ampersand, 0x26, gives the digits 2 and 6 and becomes %26, so it cannot split the query.
std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Passing a negative char to isalnum is undefined, and shifting one would give a wrong
        // index into the hex table.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    bool platform = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        // The equals sign is part of the test, so QT_QPA_PLATFORMTHEME does not count as a chosen
        // platform.
        if (entry.starts_with("QT_QPA_PLATFORM=")) platform = true;
        env.push_back(std::move(entry));
    }
    // The host shows nothing: it needs no display of its own.
    if (!platform) env.emplace_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

base::Status VoiceHost::start(const VoiceChoices& choices) {
    auto app = app_.lock();
    if (!app) return base::fail("voice-host-unavailable");
    {
        std::lock_guard lock(mutex_);
        if (pid_ > 0) return base::ok();
    }
    if (program_.empty()) return base::fail("voice-host-unavailable");
    int fds[2];
    // Both ends are made close-on-exec so that other programs started by this process do not
    // inherit them and hold the connection open.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return base::fail("voice-host-unavailable");
    const std::filesystem::path profile = app->context().webview_data_dir / "voice-host";
    std::vector<std::string> args{program_, "--socket-fd", std::to_string(kChildSocketFd), "--profile", profile.string(),
                                  "--page", voice_host_page(choices)};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn;
    // the same holds for env_strings and envp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_strings = child_environment();
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy: only the child's end reaches the host.
    posix_spawn_file_actions_adddup2(&actions, fds[1], kChildSocketFd);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not promise to set errno, hence
    // strerror of the result. The program is taken as a path, with no search through PATH.
    const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        voice_logger()->warn("voice host: cannot start {}: {}", program_, std::strerror(spawned));
        return base::fail("voice-host-unavailable");
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        pid_ = pid;
        generation = ++generation_;
        // The flags describe one host, so leftovers from the previous one must go before the first
        // report of the new one can arrive.
        reported_ = busy_ = quitting_ = reaped_ = false;
        if (state_listener_ == 0) {
            std::weak_ptr<VoiceHost> weak = shared_from_this();
            // The application keeps this listener, and the weak pointer prevents that from keeping
            // the voice host alive as well.
            state_listener_ = app->listen("voice://host-state", [weak](const base::Json& payload) {
                if (auto self = weak.lock()) self->on_state(payload);
            });
        }
    }
    shell::WindowConfig config;
    config.label = kVoiceHostLabel;
    config.page = "voice.html";
    config.visible = false;
    auto page = shell::RemotePage::attach(*app, config, fds[0], nullptr);
    // Without a page the host is told to end, yet the waiter is still started below: it reaps the
    // process, and the pages then hear of the end with the reason "unavailable", since no state
    // was reported.
    if (!page) {
        voice_logger()->warn("voice host: {}", page.error());
        ::kill(pid, SIGTERM);
    } else {
        std::lock_guard lock(mutex_);
        page_ = *page;
    }
    voice_logger()->info("voice host: started (pid {})", pid);
    std::weak_ptr<VoiceHost> weak = shared_from_this();
    std::weak_ptr<shell::App> weak_app = app_;
    // Holds the process id by value and everything else weakly, so the process is reaped even when
    // the voice host or the application is gone first.
    base::spawn_background("voice host waiter", [weak, weak_app, pid, generation] {
        int status = 0;
        // A signal can interrupt the wait before the process has ended, so it is simply repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            // A newer generation has its own process, which this result says nothing about.
            if (self->generation_ == generation) self->reaped_ = true;
        }
        if (auto app = weak_app.lock()) {
            // Posted to the application's loop so that the page is destroyed and the event sent
            // there and not on this thread.
            app->post([weak, generation, status] {
                if (auto self = weak.lock()) self->exited(generation, status);
            });
        }
    });
    // With the last argument true, any state report within 40 seconds makes this timer do nothing.
    end_later(generation, std::chrono::duration_cast<std::chrono::seconds>(kFirstStateLimit), true);
    return base::ok();
}

// Each call uses a thread that sleeps and then checks again, so a timer is never cancelled; it
// finds its host gone or replaced and returns.
void VoiceHost::end_later(std::uint64_t generation, std::chrono::seconds delay, bool only_if_silent) {
    std::weak_ptr<VoiceHost> weak = shared_from_this();
    base::spawn_background("voice host timer", [weak, generation, delay, only_if_silent] {
        std::this_thread::sleep_for(delay);
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        // The process id alone is not enough: after a restart it belongs to the next host, which
        // this timer has no business ending.
        if (self->generation_ != generation || self->pid_ <= 0 || self->reaped_) return;
        if (only_if_silent && self->reported_) return;
        voice_logger()->warn("voice host: {}; ending it", only_if_silent ? "no word from its page" : "still running after the quit request");
        ::kill(self->pid_, SIGTERM);
    });
}

// Ends the host for good as the program quits. The caller's thread is blocked until the process is
// gone, for about two seconds at most, after which it gets SIGTERM.
void VoiceHost::end() {
    std::shared_ptr<shell::RemotePage> page;
    pid_t pid = -1;
    {
        std::lock_guard lock(mutex_);
        page = std::move(page_);
        // A process already reaped is neither waited for nor signalled, because its id may have
        // been given to another.
        pid = reaped_ ? -1 : pid_;
        pid_ = -1;
        // Whatever is still to come of this host changes nothing now.
        ++generation_;
    }
    // The page's socket closes while the application still exists, which its reader reaches.
    if (page) {
        // The request has to go out before destroy, which closes the socket it travels over.
        page->request_quit();
        [[maybe_unused]] auto closed = page->destroy();
    }
    if (pid <= 0) return;
    voice_logger()->info("voice host: the program quits; ending the host (pid {})", pid);
    const auto until = std::chrono::steady_clock::now() + kEndGrace;
    while (std::chrono::steady_clock::now() < until) {
        // The waiter thread may have reaped it first.
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // The process id means it was reaped here, and ECHILD that the waiter thread did so; zero
        // means it is still running and the loop looks again 20 ms later.
        if (done == pid || (done < 0 && errno == ECHILD)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGTERM);
}

// Clears the held host and tells the pages why it ended. A host that reported connecting and then
// crashed gives "exited"; one that was asked to leave after voice ended gives "done"; one that
// never reported gives "unavailable".
void VoiceHost::exited(std::uint64_t generation, int status) {
    std::shared_ptr<shell::RemotePage> page;
    std::string reason;
    {
        std::lock_guard lock(mutex_);
        // True after end as well, which raises the generation, so no event is sent while the
        // program quits.
        if (generation != generation_) return;
        pid_ = -1;
        page = std::move(page_);
        // A host that never reported a state could not start; one that ended while busy dropped
        // the connection.
        reason = !reported_ ? "unavailable" : (busy_ && !quitting_) ? "exited" : "done";
    }
    if (page) page->destroy();
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
        // A host ended by this program's own SIGTERM, when it does not handle the signal, is
        // logged as signal 15.
        voice_logger()->warn("voice host: ended with {} {}", WIFSIGNALED(status) ? "signal" : "code",
                       WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
    voice_logger()->info("voice host: ended ({})", reason);
    // Sent after the process id was cleared, so a page that answers the event by starting voice
    // again is not told that a host is still running.
    if (auto app = app_.lock()) events::emit_event(*app, "voice://host-ended", base::Json{{"reason", reason}});
}

}  // namespace

// The environment variable, when set, is taken as it is and no other place is tried. Otherwise the
// host is looked for beside the running binary and must be executable; an empty result makes the
// feature unavailable.
std::string voice_host_program() {
    if (const char* named = std::getenv("THEVORN_VOICE_HOST")) return named;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    auto beside = self.parent_path() / "thevorn-voice-host";
    return ::access(beside.c_str(), X_OK) == 0 ? beside.string() : std::string();
}

// The object has to be owned by a shared pointer, since start and end_later call shared_from_this.
std::shared_ptr<VoiceHostServices> make_voice_host(std::weak_ptr<shell::App> app, std::string program) {
    return std::make_shared<VoiceHost>(std::move(app), std::move(program));
}

namespace {
// Guards the pointer below, not the host's own state, which has its own mutex.
std::mutex g_host_mutex;
std::shared_ptr<VoiceHostServices> g_host;
}  // namespace

// The first call fixes the application and program for the whole process; later calls get the same
// host whichever application they pass.
std::shared_ptr<VoiceHostServices> voice_host(shell::App& app) {
    std::lock_guard lock(g_host_mutex);
    if (!g_host) g_host = make_voice_host(app.weak_from_this(), voice_host_program());
    return g_host;
}

// Does nothing when no host object was ever made. The pointer is copied so that the lock is not
// held during end, which can wait for seconds.
void end_voice_host() {
    std::shared_ptr<VoiceHostServices> host;
    {
        std::lock_guard lock(g_host_mutex);
        host = g_host;
    }
    if (host) host->end();
}

// Mode "ptt" with input "a b" and no output gives /voice.html?mode=ptt&input=a%20b; with no usable
// choice the plain path is left.
std::string voice_host_page(const VoiceChoices& choices) {
    std::string page = "/voice.html";
    char separator = '?';
    const auto add = [&](std::string_view name, std::string_view value) {
        page += separator;
        page += name;
        page += '=';
        page += percent_encoded(value);
        separator = '&';
    };
    // An unknown mode is left out instead of being passed on, as is a device id that is empty or
    // longer than 256 bytes.
    if (choices.mode == "ptt" || choices.mode == "vad" || choices.mode == "open") add("mode", choices.mode);
    if (device_id_usable(choices.input_id)) add("input", choices.input_id);
    if (device_id_usable(choices.output_id)) add("output", choices.output_id);
    return page;
}

void register_voice_host_commands(commands::Registry& registry) {
    using commands::keys;
    using commands::Mode;
    using Host = commands::AppHandle<VoiceHostServices>;
    using Text = std::optional<std::string>;
    registry.add<Mode::Sync>("voice_host_state", [](Host app) {
        return base::OrderedJson{{"available", app->available()}, {"running", app->running()}};
    });
    // The keys are listed in the order of the lambda's arguments. One that is missing becomes an
    // empty text, which voice_host_page then leaves out of the address.
    registry.add<Mode::Sync>("voice_host_start", keys("mode", "inputId", "outputId"),
                             [](Host app, Text mode, Text input, Text output) {
                                 return app->start(VoiceChoices{mode.value_or(""), input.value_or(""), output.value_or("")});
                             });
}

}  // namespace thevorn_overlay_lib::app
