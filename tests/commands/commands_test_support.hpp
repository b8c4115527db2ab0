#pragma once
// Shared pieces of the command tests: the program's command table over test services, an answer
// collector and a recording page-events sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_binding.hpp"
#include "app/window_commands.hpp"
#include "base/json.hpp"
#include "commands/community_commands.hpp"
#include "commands/dispatch.hpp"
#include "commands/maproom_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/vornpilot_commands.hpp"
#include "mapdata/fetch_events.hpp"
#include "mapdata/map_commands.hpp"
#include "services/origins.hpp"
#include "state/app_state.hpp"
#include "store/local_lines.hpp"
#include "store/page_events.hpp"
#include "store/settings_state.hpp"

namespace commands_test {

namespace cmd = thevorn_overlay_lib::commands;
namespace services = thevorn_overlay_lib::services;
namespace store = thevorn_overlay_lib::store;
namespace state = thevorn_overlay_lib::state;
namespace app = thevorn_overlay_lib::app;

// Every answer a responder gave, in arrival order; safe from any thread.
class Answers {
public:
    cmd::Responder responder() {
        return cmd::Responder([this](base::Result<std::string> answer) {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
            cv_.notify_all();
        });
    }
    // Waits for `n` answers; a generous bound only guards against a hang.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= n; });
    }
    std::vector<base::Result<std::string>> all() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<base::Result<std::string>> answers_;
};

// A one-shot gate threads wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }
    // With a time limit, so a fault fails the test instead of hanging it; whether it opened.
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Points the data folders at a fresh temporary folder for one test.
class TempDataDirs {
public:
    TempDataDirs() {
        root_ = std::filesystem::temp_directory_path() /
                ("thevorn-commands-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(root_);
        ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
        ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    }
    ~TempDataDirs() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path root_;
};

// Every event the bodies send (name and payload as the page receives it), every feature count
// and tray refresh, in order.
class RecordingEvents final : public store::PageEvents {
public:
    void emit(std::string_view name, const base::OrderedJson& payload) override {
        add(std::string(name), base::to_compact_json(payload));
    }
    void emit(std::string_view name, const base::Json& payload) override {
        add(std::string(name), base::to_compact_json(payload));
    }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { emit(name, payload); }
    void count_feature(std::string_view name) override {
        std::lock_guard lock(mutex);
        counted.emplace_back(name);
    }
    void refresh_tray_menu() override {}
    void add(std::string name, std::string payload) {
        std::lock_guard lock(mutex);
        events.emplace_back(std::move(name), std::move(payload));
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;  // name, compact payload
    std::vector<std::string> counted;
};

// The application state over `tree`; nothing is saved. Waypoints and the previous trail are
// read from the data folders in force (see TempDataDirs).
inline std::shared_ptr<state::AppState> make_state(base::Json tree = base::Json::object()) {
    state::AppStateOptions options;
    options.load_settings = [tree] { return tree; };
    options.save_settings = [](const base::Json&) { return base::ok(); };
    options.save_waypoints = [](std::span<const store::Waypoint>) { return base::ok(); };
    return state::AppState::create(std::move(options));
}

// Keeps the tests off the user's own data folders.
inline void use_test_data_dirs_once() {
    static TempDataDirs dirs;
}

// What the tests supply to the bodies; `table()` files it as the program does. The neighbours
// without an implementation yet are absent unless a test sets a stand-in.
struct Services {
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<RecordingEvents> events;
    store::LocalLineStore* local_lines = &store::local_line_list();
    std::string community_base_url{services::site_info(services::Site::Community).default_origin};

    std::shared_ptr<app::ShellServices> shell;
    std::shared_ptr<cmd::VornpilotServices> vornpilot;
    std::shared_ptr<cmd::CommunityServices> community;
    std::shared_ptr<cmd::MaproomServices> maproom;
    std::shared_ptr<cmd::UpdateServices> updates;

    cmd::ServiceTable table() const {
        cmd::ServiceTable table;
        table.put<state::AppState>(state);
        table.put<store::SettingsState>(state ? state->settings : nullptr);
        table.put<store::PageEvents>(events);
        table.put<store::LocalLineStore>(std::shared_ptr<store::LocalLineStore>(std::shared_ptr<void>(), local_lines));
        auto fetch = std::make_shared<thevorn_overlay_lib::mapdata::FetchContext>();
        fetch->events = events;
        table.put<thevorn_overlay_lib::mapdata::FetchContext>(fetch);
        table.put<thevorn_overlay_lib::mapdata::PoisRenderCache>(
            std::make_shared<thevorn_overlay_lib::mapdata::PoisRenderCache>());
        table.put<cmd::CommunityOrigin>(std::make_shared<cmd::CommunityOrigin>(cmd::CommunityOrigin{community_base_url}));
        table.put<app::ShellServices>(shell);
        table.put<app::HotkeyServices>(std::dynamic_pointer_cast<app::HotkeyServices>(shell));
        table.put<cmd::VornpilotServices>(vornpilot);
        table.put<cmd::CommunityServices>(community);
        // The stand-ins serve the platform's features as well.
        table.put<cmd::CommunityFeatures>(std::dynamic_pointer_cast<cmd::CommunityFeatures>(community));
        table.put<cmd::MaproomServices>(maproom);
        table.put<cmd::UpdateServices>(updates);
        // The tracking client's re-send shows up among the events as "dino://update".
        if (state && events) state->road_hooks.set_dino_hook([events = events] { events->add("dino://update", ""); });
        return table;
    }
};

// Test services: settings and the events sink in place, no neighbour services unless set.
inline Services base_services() {
    use_test_data_dirs_once();
    Services services;
    services.state = make_state();
    services.events = std::make_shared<RecordingEvents>();
    return services;
}

// The program's command table, as `run` installs it.
inline std::vector<cmd::CommandSpec> command_catalogue() {
    std::vector<cmd::CommandSpec> specs;
    for (const auto& command : app::command_registry()->commands()) specs.push_back(command.spec);
    return specs;
}
inline const cmd::CommandSpec* find_command(std::string_view name) {
    const cmd::Command* command = app::command_registry()->find(name);
    return command != nullptr ? &command->spec : nullptr;
}

// A dispatcher whose pool is drained before the test ends.
struct Harness {
    explicit Harness(const Services& services = base_services())
        : pool(std::make_shared<cmd::BlockingPool>("commands-test")),
          dispatcher(app::command_registry(), services.table(), pool) {}
    ~Harness() { pool->shutdown(); }

    bool invoke(const std::string& name, base::Json payload, Answers& answers) {
        cmd::CommandCall call;
        call.command = name;
        call.payload = std::move(payload);
        call.window = "main";
        return dispatcher.invoke_handler(std::move(call), answers.responder());
    }
    // A call of a synchronous command: answered before invoke_handler returns, or, for one that
    // waits for the network, once its step on the pool is done.
    base::Result<std::string> sync(const std::string& name, base::Json payload = base::Json::object()) {
        Answers answers;
        EXPECT_TRUE(invoke(name, std::move(payload), answers)) << name;
        const auto* spec = find_command(name);
        if (spec != nullptr && spec->mode == cmd::Mode::SyncNetwork) {
            EXPECT_TRUE(answers.wait_for(1)) << name;
        }
        EXPECT_EQ(answers.size(), 1U) << name;
        auto all = answers.all();
        return all.empty() ? base::Result<std::string>(base::fail("no answer")) : all.front();
    }
    // Any command: waits for its one answer.
    base::Result<std::string> call(const std::string& name, base::Json payload = base::Json::object()) {
        Answers answers;
        EXPECT_TRUE(invoke(name, std::move(payload), answers)) << name;
        EXPECT_TRUE(answers.wait_for(1)) << name;
        auto all = answers.all();
        EXPECT_EQ(all.size(), 1U) << name;
        return all.empty() ? base::Result<std::string>(base::fail("no answer")) : all.front();
    }

    std::shared_ptr<cmd::BlockingPool> pool;
    cmd::CommandDispatcher dispatcher;
};

inline std::string args_error(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

inline std::string missing(std::string_view key, std::string_view command) {
    return args_error(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace commands_test
