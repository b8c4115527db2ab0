#pragma once
// Shared pieces of the command tests: a dispatcher over test services, an answer collector and
// recording stand-ins for the neighbour services that have no implementation yet.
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

#include "base/json.hpp"
#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "state/road_outlets.hpp"
#include "store/settings_state.hpp"

namespace commands_test {

namespace cmd = thevorn_overlay_lib::commands;
namespace store = thevorn_overlay_lib::store;
namespace state = thevorn_overlay_lib::state;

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

class RecordingStoreEvents final : public store::StoreEvents {
public:
    void emit(std::string_view event, const base::Json* payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(event), payload ? *payload : base::Json());
    }
    void refresh_tray_menu() override {}
    std::mutex mutex;
    std::vector<std::pair<std::string, base::Json>> events;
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

class RecordingOutlets final : public state::RoadOutlets {
public:
    void emit(std::string_view name, const base::OrderedJson& payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), base::to_compact_json(payload));
    }
    void send_presence_update(double, double, double, std::optional<double>) override {}
    void rebroadcast_dino_update() override {
        std::lock_guard lock(mutex);
        events.emplace_back("dino://update", "");
    }
    void bump_feature_counter(std::string_view name) override {
        std::lock_guard lock(mutex);
        counted.emplace_back(name);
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

// Test services: settings and store events in place, no neighbour services unless set.
inline cmd::Services base_services() {
    use_test_data_dirs_once();
    cmd::Services services;
    services.state = make_state();
    services.outlets = std::make_shared<RecordingOutlets>();
    services.store_events = std::make_shared<RecordingStoreEvents>();
    return services;
}

// A dispatcher whose pool is drained before the test ends.
struct Harness {
    explicit Harness(cmd::Services services = base_services())
        : pool(std::make_shared<cmd::BlockingPool>("commands-test")), dispatcher(std::move(services), pool) {}
    ~Harness() { pool->shutdown(); }

    bool invoke(const std::string& name, base::Json payload, Answers& answers) {
        cmd::CommandCall call;
        call.command = name;
        call.payload = std::move(payload);
        call.window = "main";
        return dispatcher.invoke_handler(std::move(call), answers.responder());
    }
    // A call answered before invoke_handler returns (synchronous commands).
    base::Result<std::string> sync(const std::string& name, base::Json payload = base::Json::object()) {
        Answers answers;
        EXPECT_TRUE(invoke(name, std::move(payload), answers)) << name;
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
