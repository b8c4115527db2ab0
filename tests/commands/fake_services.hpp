/*
 * Lets command tests run the real command bodies against in-memory services and then look at what
 * reached them. A test sets the hooks and canned answers on a fake, hands it to a service table as
 * a shared pointer, invokes commands, and reads the log or the plain vectors afterwards. The hooks
 * and canned answers are read without a lock, so they belong before the first invoke. Two hooks
 * steer the flow: `work` decides the answer of a JSON call, while `network_step` only delays a
 * call whose answer is fixed. Faults are modelled apart, by a community service that throws from
 * chosen methods.
 */
#pragma once
// Recording stand-ins for the neighbour services that have no implementation yet. Each call is
// logged by name; the JSON-answering calls go through one replaceable function so a test can
// block, fail or throw in any of them.
#include <functional>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "app/window_commands.hpp"
#include "commands/community_commands.hpp"
#include "commands/maproom_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/vornpilot_commands.hpp"

namespace commands_test {

namespace cmd = thevorn_overlay_lib::commands;

// Guarded by a mutex because a command body may add an entry from a pool thread while the test
// thread reads. Entries stand in the order in which the callers got the lock.
class CallLog {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy taken under the lock, so a caller can walk it while other threads go on
    // adding.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Mutable so that the const reader can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// One object serves both interfaces, so shell and hotkey calls land in the same log and their
// relative order can be checked.
class FakeShell final : public thevorn_overlay_lib::app::ShellServices,
                        public thevorn_overlay_lib::app::HotkeyServices {
public:
    CallLog log;
    // Empty until a test sets it, which makes game_client_rect() report that there is no
    // rectangle.
    std::optional<std::array<std::int64_t, 4>> rect;
    // Not covered by the log's mutex; read it once the command has answered.
    std::vector<std::string> opened;

    void banner_set_interactive(bool on) override { log.add(on ? "banner on" : "banner off"); }
    void hud_set_edit(bool on) override { log.add(on ? "hud on" : "hud off"); }
    // Refuses every position, valid or not. The text has accented letters, so a test that compares
    // it also covers non-ASCII error text.
    base::Status minimap_move_to(double, double) override {
        return base::fail("La posición del minimapa no es válida.");
    }
    void open_main_tab(std::string tab) override { log.add("tab " + tab); }
    void toggle_map_view() override { log.add("map view"); }
    // Keeps no state: a second call answers true again instead of flipping back, and neither call
    // is logged.
    bool toggle_minimap_expand() override { return true; }
    std::optional<std::array<std::int64_t, 4>> game_client_rect() override { return rect; }
    void apply_hotkeys() override { log.add("hotkeys"); }
    // Exact comparison, so "mouse4" is free while "Mouse4" or "mouse5" count as taken.
    bool check_hotkey_available(std::string_view spec) override { return spec == "mouse4"; }
    base::Status open_path(const std::string& path) override {
        opened.push_back(path);
        return base::ok();
    }
};

// Answers as a signed-out client by default. Methods that go through `work` pass it only their own
// name and drop their arguments; friends_api is the one that also records them.
class FakeCommunity final : public cmd::CommunityServices, public cmd::CommunityFeatures {
public:
    // What every JSON call answers; the argument is the call's name.
    std::function<base::Result<base::Json>(const std::string&)> work = [](const std::string&) {
        // An empty object rather than null, so a call the test does not care about succeeds with a
        // value that can be told from "no result".
        return base::Result<base::Json>(base::Json::object());
    };
    CallLog log;
    std::optional<base::Json> last_body;
    // Separates a friends_api call without a body from no call at all, since last_body is empty in
    // both cases.
    bool body_seen = false;
    // Runs where the client would wait for the network (sign-in state, code exchange, logout).
    std::function<void()> network_step;

    // The hook runs on the calling thread and before the log entry, so while it blocks the log
    // does not show this call yet. The emptiness check is needed because calling an empty
    // std::function throws.
    base::OrderedJson fetch_auth_state(bool force) override {
        if (network_step) network_step();
        log.add(force ? "auth_state(force)" : "auth_state");
        return base::OrderedJson{{"loggedIn", false}};
    }
    base::Result<base::OrderedJson> exchange_login_code(std::string code) override {
        if (network_step) network_step();
        // The code becomes part of the entry: "abc" is logged as "exchange abc". An empty log
        // therefore proves that no exchange got this far.
        log.add("exchange " + code);
        return base::OrderedJson{{"loggedIn", true}};
    }
    // Runs the hook but leaves no log entry, so a test can notice a logout only through
    // `network_step` or the command's answer.
    base::Status logout() override {
        if (network_step) network_step();
        return base::ok();
    }
    // Skips the hook, so it answers at once even while fetch_auth_state() is held up.
    base::OrderedJson signed_out_state() override { return base::OrderedJson{{"loggedIn", false}}; }
    base::Result<base::OrderedJson> platform_snapshot() override {
        // Declared order, not sorted: "live" before "fetchedAtMs" would sort the other way.
        base::OrderedJson snapshot;
        snapshot["live"] = nullptr;
        snapshot["storage"] = nullptr;
        snapshot["fetchedAtMs"] = 5;
        return snapshot;
    }
    base::Result<base::OrderedJson> feed_history() override { return base::OrderedJson::array(); }
    base::Status feed_send_test() override {
        // Logged because the answer is the same plain success each time; the entry is the only
        // trace of the call.
        log.add("feed_send_test");
        return base::ok();
    }
    base::Result<base::OrderedJson> corv_chat(std::string, std::optional<std::string>) override {
        return ordered(work("corv_chat"));
    }
    base::Result<base::Json> features() override { return work("features"); }
    base::Result<base::Json> garage() override { return work("garage"); }
    base::Result<base::Json> garage_action(std::string, std::optional<std::string>) override {
        return work("garage_action");
    }
    base::Result<base::Json> graveyard(bool) override { return work("graveyard"); }
    base::Result<base::Json> graveyard_action(std::string, std::string) override { return work("graveyard_action"); }
    base::Result<base::OrderedJson> refresh_live() override { return ordered(work("refresh_live")); }
    base::Result<base::OrderedJson> refresh_storage(bool) override { return ordered(work("refresh_storage")); }
    base::Result<base::Json> storage_action(std::string, std::string, std::optional<std::string>) override {
        return work("storage_action");
    }
    base::Result<base::Json> friends_api(std::string method, std::string path, std::optional<base::Json> body) override {
        {
            // The lock covers just the two fields and is released before `work` runs. Holding it
            // longer would make a blocking `work` stall every other friends_api call at this
            // point.
            std::lock_guard lock(mutex_);
            last_body = body;
            body_seen = true;
        }
        // Logged before `work`, so the entry exists even when `work` fails or throws. Method "GET"
        // with path "/x" gives "friends_api GET /x".
        log.add("friends_api " + method + " " + path);
        return work("friends_api");
    }
    base::Result<base::Json> pergaminos_catalog() override { return work("pergaminos_catalog"); }
    base::Result<base::Json> pergaminos_page(std::string, std::optional<std::string>, std::optional<std::string>,
                                             std::optional<std::string>) override {
        return work("pergaminos_page");
    }

private:
    // Passes an error on with its text unchanged. A value keeps the order it has in Json, which
    // sorts its keys: what `work` built as b, a comes out as a, b. Declared order therefore cannot
    // be tested through these calls; platform_snapshot() builds its record directly for that.
    static base::Result<base::OrderedJson> ordered(base::Result<base::Json> value) {
        if (!value) return base::fail(value.error());
        return base::OrderedJson(*value);
    }
    // Guards the writes to last_body and body_seen only. Both are public and read without it, so
    // read them after the call has been answered.
    std::mutex mutex_;
};

class FakeVornpilot final : public cmd::VornpilotServices {
public:
    CallLog log;
    // Login fails unless the test replaces this value. The text is non-ASCII on purpose of
    // comparison: it has to come back byte for byte.
    base::Status login_result = base::fail("Domain phải bắt đầu bằng https://");

    base::Status set_cookie(std::string, std::string) override { return base::ok(); }
    base::Status set_token(std::string) override { return base::ok(); }
    base::Status open_login(std::string domain) override {
        // Logged before the result is returned, so a refused login still shows which domain was
        // passed.
        log.add("open_login " + domain);
        return login_result;
    }
    base::Status open_token_login() override {
        log.add("open_token_login");
        return base::ok();
    }
    void cancel_login() override {}
    base::Status end_session() override { return base::ok(); }
    void start_poller() override {}
    base::OrderedJson session_state() override { return base::OrderedJson::object(); }
};

// Stays disconnected whatever is called: create() and join() succeed but answer the same roomless
// state as state(). Only thread starts, notes and outbox texts leave a trace.
class FakeMaproom final : public cmd::MaproomServices {
public:
    CallLog log;
    std::vector<std::string> outbox;

    void ensure_thread() override { log.add("ensure_thread"); }
    base::OrderedJson state() override { return base::OrderedJson{{"connected", false}, {"room", nullptr}}; }
    // Stores the text as given and in push order, so a test can compare the exact serialized
    // message.
    void outbox_push(std::string text) override { outbox.push_back(std::move(text)); }
    base::Result<base::OrderedJson> create() override { return state(); }
    base::Result<base::OrderedJson> join(std::string) override { return state(); }
    void leave() override {}
    base::Status add_mark(std::optional<std::string>) override { return base::ok(); }
    base::Status add_mark_px(double, double, std::optional<std::string>) override { return base::ok(); }
    base::Status add_note_px(double, double, std::string text) override {
        log.add("note " + text);
        return base::ok();
    }
    base::Status add_line_px(cmd::PointList) override { return base::ok(); }
    base::Status remove_overlay(std::string, std::string) override { return base::ok(); }
    base::Status clear_overlays(std::string) override { return base::ok(); }
    base::Status set_color(std::string) override { return base::ok(); }
    base::Status set_allow_profiles(bool) override { return base::ok(); }
    base::Status set_profile_loaded(std::string, bool) override { return base::ok(); }
    base::Status send_json(std::string) override { return base::ok(); }
    base::Status friends_presence() override { return base::ok(); }
    // No projection, just a swap into x, y order: latitude 3 and longitude 7 give {7, 3}.
    std::array<double, 2> world_to_px(double lat, double lon) override { return {lon, lat}; }
    base::Status voice_set_presence(bool, std::optional<std::string>) override { return base::ok(); }
    base::Status voice_set_range(std::string) override { return base::ok(); }
    base::Status voice_set_share(std::string, bool) override { return base::ok(); }
};

class FakeUpdates final : public cmd::UpdateServices {
public:
    std::function<void()> network_step;
    std::vector<std::string> crashes;

    // Joins both parts into one string: message "boom" with stack "at f" is kept as "boom|at f".
    void submit_crash(std::string message, std::string stack) override { crashes.push_back(message + "|" + stack); }
    // Waits in the hook first, then builds the record key by key, because tests compare the answer
    // as text and the insertion order shows in it.
    base::OrderedJson check_for_update() override {
        if (network_step) network_step();
        base::OrderedJson status;
        status["currentVersion"] = "0.2.114";
        status["updateAvailable"] = false;
        return status;
    }
    // Fails on every call, which fits check_for_update() reporting no update.
    base::Status install_update() override { return base::fail("already-current"); }
};

// A platform client whose calls throw, standing for a body with a fault.
class ThrowingCommunity final : public cmd::CommunityServices, public cmd::CommunityFeatures {
public:
    // The quotes inside the message show whether the error text is carried through intact where it
    // is quoted or escaped.
    base::OrderedJson fetch_auth_state(bool) override { throw std::runtime_error("bad \"state\""); }
    base::Result<base::OrderedJson> exchange_login_code(std::string) override { return {}; }
    base::Status logout() override { return base::ok(); }
    base::OrderedJson signed_out_state() override { return {}; }
    // An int does not derive from std::exception, so only a catch-all handler stops it; the
    // runtime_error cases cover the other path.
    base::Result<base::OrderedJson> platform_snapshot() override { throw 5; }
    base::Result<base::OrderedJson> feed_history() override { return base::OrderedJson{}; }
    base::Status feed_send_test() override { return base::ok(); }
    base::Result<base::OrderedJson> corv_chat(std::string, std::optional<std::string>) override { return {}; }
    base::Result<base::Json> features() override { throw std::runtime_error("job failed"); }
    base::Result<base::Json> garage() override { throw 7; }
    base::Result<base::Json> garage_action(std::string, std::optional<std::string>) override { return {}; }
    base::Result<base::Json> graveyard(bool) override { return {}; }
    base::Result<base::Json> graveyard_action(std::string, std::string) override { return {}; }
    base::Result<base::OrderedJson> refresh_live() override { return {}; }
    base::Result<base::OrderedJson> refresh_storage(bool) override { return {}; }
    base::Result<base::Json> storage_action(std::string, std::string, std::optional<std::string>) override {
        return {};
    }
    base::Result<base::Json> friends_api(std::string, std::string, std::optional<base::Json>) override { return {}; }
    base::Result<base::Json> pergaminos_catalog() override { return {}; }
    base::Result<base::Json> pergaminos_page(std::string, std::optional<std::string>, std::optional<std::string>,
                                             std::optional<std::string>) override {
        return {};
    }
};

}  // namespace commands_test
