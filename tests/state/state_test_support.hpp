#pragma once
// Shared helpers of the state and road tests: a throw-away profile, an application state on a
// manual clock, and outlets that record every call with the clock's time.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/time.hpp"
#include "state/app_state.hpp"
#include "store/page_events.hpp"
#include "store/settings.hpp"
#include "../store/store_test_support.hpp"

namespace state_test {

namespace fs = std::filesystem;
namespace st = thevorn_overlay_lib::state;

using store_test::read_text;
using store_test::write_text;

struct Call {
    std::string name;            // event name, or "presence", "dino", "count <feature>"
    base::OrderedJson payload;   // event payload; presence: [x, y, z, heading]
    double at = 0.0;             // clock seconds when recorded
};

// The page-events sink and, once `hook_into` a state, its road hooks: one record per call.
class RecordingOutlets final : public thevorn_overlay_lib::store::PageEvents {
public:
    explicit RecordingOutlets(base::Clock* clock = nullptr) : clock_(clock) {}

    void emit(std::string_view name, const base::OrderedJson& payload) override { add(std::string(name), payload); }
    void emit(std::string_view name, const base::Json& payload) override {
        add(std::string(name), base::OrderedJson(payload));
    }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { emit(name, payload); }
    void count_feature(std::string_view name) override { add("count " + std::string(name), nullptr); }
    void refresh_tray_menu() override { add("tray", nullptr); }

    // Presence and the dinosaur re-send of `state` are recorded here too.
    void hook_into(st::AppState& state) {
        state.road_hooks.set_presence_hook([this](double x, double y, double z, std::optional<double> heading) {
            add("presence",
                base::OrderedJson::array({x, y, z, heading ? base::OrderedJson(*heading) : base::OrderedJson()}));
        });
        state.road_hooks.set_dino_hook([this] { add("dino", nullptr); });
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& call : calls()) out.push_back(call.name);
        return out;
    }
    std::vector<Call> named(const std::string& name) const {
        std::vector<Call> out;
        for (const auto& call : calls()) {
            if (call.name == name) out.push_back(call);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    void add(std::string name, base::OrderedJson payload) {
        double at = 0.0;
        if (clock_ != nullptr) at = std::chrono::duration<double>(clock_->mono_now().time_since_epoch()).count();
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{std::move(name), std::move(payload), at});
    }

    base::Clock* clock_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// A fresh profile folder (APPDATA, LOCALAPPDATA, USERPROFILE) and a state on a manual clock
// whose settings come from `settings_tree()` and are never written.
class StateFixture : public store_test::TempProfile {
protected:
    void TearDown() override {
        state_.reset();
        TempProfile::TearDown();
    }

    virtual base::Json settings_tree() const {
        return base::Json{{"trail", {{"enabled", true}}}, {"map", {{"basemap", "kestrow"}}}};
    }

    st::AppState& make_state(st::WaypointSaveFn save_waypoints = {}) {
        st::AppStateOptions options;
        options.clock = &clock_;
        options.load_settings = [this] { return settings_tree(); };
        options.save_settings = [](const base::Json&) { return base::ok(); };
        options.save_waypoints = std::move(save_waypoints);
        state_ = st::AppState::create(std::move(options));
        outlets_.hook_into(*state_);
        return *state_;
    }

    void set_basemap(const std::string& key) {
        (*state_->settings->tree.lock())["map"]["basemap"] = key;
    }

    fs::path trails() const { return roaming() / "trails"; }

    // Lines of this run's trail file (none when it was never written).
    std::vector<base::Json> trail_lines() const {
        std::vector<base::Json> lines;
        const auto path = state_->trail_file.with([](const auto& file) {
            return file ? std::optional<fs::path>(file->path()) : std::nullopt;
        });
        if (!path) return lines;
        const std::string text = read_text(*path);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) lines.push_back(base::Json::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return lines;
    }

    base::ManualClock clock_;
    RecordingOutlets outlets_{&clock_};
    std::shared_ptr<st::AppState> state_;
};

}  // namespace state_test
