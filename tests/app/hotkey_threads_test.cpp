/*
 * Runs the hotkey thread against a fake key desk and a fake key state, and checks which keys it
 * holds, which actions it runs and which failed bindings it reports. The fixture builds a settings
 * tree, starts the thread with a context of recording callbacks, then presses keys and waits for
 * the effects. Those callbacks fill lists shared with the test thread, so both sides take one
 * mutex. The last two tests need no thread of their own: they call the binding reader and the
 * dispatcher directly, the latter with scripted arrival times.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/hotkeys/threads.hpp"
#include "platform/hotkeys.hpp"
#include "store/settings_defaults.hpp"
#include "../state/state_test_support.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using namespace std::chrono_literals;
using platform::MOD_ALT;
using platform::MOD_CONTROL;
using platform::MOD_SHIFT;
using state_test::StateFixture;

// Waits (really) until `done` holds, at most two seconds.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One more look after the last sleep, so that a condition met during it still counts.
    return done();
}

// Tests fill `hotkeys_`, `expand_` and `other_overlay_` before `start()`, because the settings
// tree is built together with the state.
class HotkeyThreads : public StateFixture {
protected:
    base::Json settings_tree() const override {
        base::Json tree = thevorn_overlay_lib::store::default_settings();
        // Replaces the whole default table instead of merging into it, so a test that sets
        // `hotkeys_` has just its own bindings.
        if (!hotkeys_.is_null()) tree["hotkeys"] = hotkeys_;
        if (!expand_.is_null()) tree["minimap"]["hotkey_expand"] = expand_;
        return tree;
    }

    void SetUp() override {
        StateFixture::SetUp();
        desk_ = std::make_shared<platform::FakeHotkeyDesk>();
        keys_ = std::make_shared<platform::FakeKeyState>();
    }

    void TearDown() override {
        // The thread's callbacks capture this fixture and write to its lists, so it has to stop
        // before the fixture goes away. A test that never made a state has no thread to stop.
        if (state_) app::stop_hotkey_thread(state_->hotkey_thread);
        StateFixture::TearDown();
    }

    // Each call makes a separate context, with its own record of failures. A test that follows
    // that record over several starts must keep one context and pass it again.
    std::shared_ptr<app::HotkeyContext> context() {
        auto context = std::make_shared<app::HotkeyContext>();
        context->state = state_;
        context->open_registrar = [desk = desk_]() -> base::Result<std::unique_ptr<platform::HotkeyRegistrar>> {
            return desk->open_registrar();
        };
        context->keys = keys_;
        context->emit_direct = [this](std::string_view name, base::Json payload) {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(name), std::move(payload)});
        };
        context->other_overlay_running = [this] { return other_overlay_; };
        context->run_action = [this](const std::string& action) {
            std::lock_guard lock(mutex_);
            actions_.push_back(action);
        };
        // Ignores the requested time and really sleeps 1 ms, so the waits that go through the
        // context pass quickly while the thread still yields.
        context->sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
        return context;
    }

    // Can be called again while a thread runs: the state is kept and the new thread takes the old
    // one's place.
    void start() {
        if (!state_) make_state();
        app::start_hotkey_thread(state_->hotkey_thread, context());
    }

    // Returns a copy made under the lock, so the test can look through it while the thread goes on
    // recording.
    std::vector<std::string> actions() {
        std::lock_guard lock(mutex_);
        return actions_;
    }
    std::vector<std::pair<std::string, base::Json>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Null here and in `expand_` means that the default settings stay as they are.
    base::Json hotkeys_;
    base::Json expand_;
    bool other_overlay_ = false;
    std::shared_ptr<platform::FakeHotkeyDesk> desk_;
    std::shared_ptr<platform::FakeKeyState> keys_;
    std::mutex mutex_;
    std::vector<std::string> actions_;
    std::vector<std::pair<std::string, base::Json>> events_;
};

TEST_F(HotkeyThreads, DefaultBindingsTakeTheirPositionsAsIds) {
    start();
    ASSERT_TRUE(eventually([&] { return desk_->held_count() == 13; }));
    // Ids 8 and 9 are absent from the 13 held keys: an id is the place in the list of bindings,
    // not a running count of successful registrations.
    const struct {
        std::uint32_t modifiers;
        std::uint32_t vk;
        int id;
    } expected[] = {
        {MOD_CONTROL | MOD_ALT, 'H', 1},     {MOD_CONTROL | MOD_ALT, 'B', 2},
        {MOD_CONTROL | MOD_ALT, 0x28, 3},    {MOD_CONTROL | MOD_ALT, 0x26, 4},
        {MOD_CONTROL | MOD_ALT, 'G', 5},     {MOD_CONTROL | MOD_SHIFT, 0x74, 6},
        {MOD_CONTROL | MOD_ALT, 'C', 7},     {MOD_CONTROL | MOD_SHIFT, 'M', 10},
        {MOD_CONTROL | MOD_ALT, 'E', 11},    {MOD_CONTROL | MOD_ALT, 'Q', 12},
        {MOD_CONTROL | MOD_ALT, 'V', 13},    {MOD_CONTROL | MOD_ALT, 0x27, 14},
        {MOD_CONTROL | MOD_ALT, 0x25, 15},
    };
    for (const auto& e : expected) EXPECT_EQ(desk_->held_id(e.modifiers, e.vk), e.id) << e.id;
    EXPECT_TRUE(events().empty());

    // The key was registered under id 10, and the press has to lead back from it to the action's
    // name.
    ASSERT_TRUE(desk_->press(MOD_CONTROL | MOD_SHIFT, 'M'));
    ASSERT_TRUE(eventually([&] { return actions().size() == 1; }));
    EXPECT_EQ(actions().front(), "toggle_minimap");
}

TEST_F(HotkeyThreads, AFailedBindingIsReportedAfterTheRetryWithItsTrimmedText) {
    // "beta" asks for the keys that "alpha" already holds, and "gamma" cannot be parsed. "delta"
    // is not text and "eps" is blank, so those two are neither registered nor reported.
    hotkeys_ = {{"alpha", "Ctrl+K"}, {"beta", " ctrl+k "}, {"gamma", "  Ctrl+Nonsense "}, {"delta", 5}, {"eps", "  "}};
    start();
    ASSERT_TRUE(eventually([&] { return events().size() == 1; }));
    // Copies the pair: `events()` returns a temporary list, and a reference into it would dangle
    // after this line.
    const auto [name, payload] = events().front();
    EXPECT_EQ(name, "hotkey://failed");
    EXPECT_EQ(payload, base::Json::parse(R"([{"action":"beta","spec":"ctrl+k"},{"action":"gamma","spec":"Ctrl+Nonsense"}])"));
    EXPECT_EQ(desk_->held_id(MOD_CONTROL, 'K'), 1);  // "alpha" comes first
    // alpha once, beta twice (the retry), gamma never.
    EXPECT_EQ(desk_->registrations(), 3u);
}

TEST_F(HotkeyThreads, TheReportStandsUntilNewBindingsReplaceIt) {
    const base::Json failing = {{"zoom_in", "Ctrl+Alt+Right"}, {"zoom_out", "Ctrl+Alt+Left"}};
    const auto failed = base::Json::parse(R"([{"action":"zoom_in","spec":"Ctrl+Alt+Right"}])");
    desk_->hold_elsewhere(MOD_CONTROL | MOD_ALT, 0x27);
    hotkeys_ = failing;
    make_state();
    // One context for all four starts, since the standing report lives in its `failures`.
    auto kept = context();
    const auto restart = [&](const base::Json& hotkeys, std::size_t registrations) {
        (*state_->settings->tree.lock())["hotkeys"] = hotkeys;
        app::start_hotkey_thread(state_->hotkey_thread, kept);
        // The registration count runs on across restarts, so callers pass running totals. Reaching
        // the total does not mean that the report is already updated, hence the separate wait
        // after each call.
        return eventually([&] { return desk_->registrations() >= registrations; });
    };
    // The taken key is tried twice and the free one once, which makes 3. The next starts add 2, 3
    // and 1, giving 5, 8 and 9.
    ASSERT_TRUE(restart(failing, 3));
    ASSERT_TRUE(eventually([&] { return kept->failures->kept() == failed; }));

    // Held by the other overlay: its keys, nothing of ours stands.
    other_overlay_ = true;
    ASSERT_TRUE(restart(base::Json{{"zoom_in", "Ctrl+Alt+Right"}}, 5));
    ASSERT_TRUE(eventually([&] { return kept->failures->kept().empty(); }));
    other_overlay_ = false;
    ASSERT_TRUE(restart(failing, 8));
    ASSERT_TRUE(eventually([&] { return kept->failures->kept() == failed; }));

    // Bindings that all register: nothing reported, and nothing stands any more.
    ASSERT_TRUE(restart(base::Json{{"zoom_in", "Ctrl+Alt+Up"}}, 9));
    ASSERT_TRUE(eventually([&] { return kept->failures->kept().empty(); }));
    // Just the two starts with `failing` sent an event. The start beside the other overlay and the
    // one without failures sent none.
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(HotkeyThreads, ExpandBindingLeftOutWhenSwitchedOff) {
    hotkeys_ = {{"toggle_minimap_expand", "Ctrl+Alt+E"}, {"zoom_in", "Ctrl+Alt+Right"}};
    expand_ = false;
    start();
    ASSERT_TRUE(eventually([&] { return desk_->held_count() == 1; }));
    // The expand binding sorts before "zoom_in" but is removed before ids are given out, so
    // "zoom_in" gets 1 and not 2.
    EXPECT_EQ(desk_->held_id(MOD_CONTROL | MOD_ALT, 0x27), 1);
    EXPECT_FALSE(desk_->held_id(MOD_CONTROL | MOD_ALT, 'E'));
    EXPECT_TRUE(events().empty());
}

TEST_F(HotkeyThreads, AnotherOverlayRunningSilencesTheReport) {
    hotkeys_ = {{"zoom_in", "Ctrl+Alt+Right"}};
    desk_->hold_elsewhere(MOD_CONTROL | MOD_ALT, 0x27);
    other_overlay_ = true;
    start();
    // Two registrations are the first try and its retry. The pause that follows leaves time for a
    // report that must not come.
    ASSERT_TRUE(eventually([&] { return desk_->registrations() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(events().empty());
}

TEST_F(HotkeyThreads, RestartRegistersTheSameKeysCleanly) {
    start();
    ASSERT_TRUE(eventually([&] { return desk_->held_count() == 13; }));
    // The first thread must give up its 13 keys before the second asks for them, or the clashes
    // would be reported as failures.
    start();
    ASSERT_TRUE(eventually([&] { return desk_->held_count() == 13; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(events().empty());
    app::stop_hotkey_thread(state_->hotkey_thread);
    // Checked without waiting: when the stop call returns, the keys must already be released.
    EXPECT_EQ(desk_->held_count(), 0u);
    EXPECT_FALSE(state_->hotkey_thread.lock()->has_value());
}

TEST_F(HotkeyThreads, PolledMouseBindingsNeedTheirExactModifiers) {
    // In key order these are bindings 1, 2 and 3. The first two are polled and still use up their
    // ids, so "zoom_out" is held under 3.
    hotkeys_ = {{"mark_here", "mouse4"}, {"zoom_in", "Ctrl+mouse1"}, {"zoom_out", "mouse1"}};
    start();
    // A bare left button is handed to the registrar like a key.
    ASSERT_TRUE(eventually([&] { return desk_->held_id(0, platform::VK_LBUTTON) == 3; }));

    // Modifiers go down before the button here and below. A poll between the two calls would
    // otherwise see the button without them and match another binding.
    keys_->set_down(platform::VK_CONTROL, true);
    keys_->set_down(platform::VK_XBUTTON1, true);  // with Ctrl: not mark_here
    std::this_thread::sleep_for(30ms);
    keys_->set_down(platform::VK_XBUTTON1, false);
    keys_->set_down(platform::VK_LBUTTON, true);  // exactly Ctrl: zoom_in
    ASSERT_TRUE(eventually([&] { return actions().size() == 1; }));
    // The pause after the release lets a poll see the buttons up, so that the next press counts as
    // a new one.
    keys_->release_all();
    std::this_thread::sleep_for(30ms);
    keys_->set_down(platform::VK_XBUTTON1, true);  // held: one action only
    ASSERT_TRUE(eventually([&] { return actions().size() == 2; }));
    std::this_thread::sleep_for(30ms);
    keys_->set_down(platform::VK_SHIFT, true);
    keys_->set_down(platform::VK_CONTROL, true);
    keys_->set_down(platform::VK_LBUTTON, true);  // Ctrl+Shift is not exactly Ctrl
    std::this_thread::sleep_for(30ms);
    // This also settles the presses that should do nothing: an action from either of them would
    // appear as an extra entry.
    EXPECT_EQ(actions(), (std::vector<std::string>{"zoom_in", "mark_here"}));
}

// The result follows key order, not the order written here, and skips values that are not text.
// The text stays untrimmed at this stage, and an input that is not an object gives no bindings.
TEST(HotkeyBindings, KeyOrderTextOnlyAndTheExpandSwitch) {
    const base::Json hotkeys = {{"b", "X"}, {"a", " Y "}, {"c", true}, {"toggle_minimap_expand", "Z"}};
    EXPECT_EQ(app::hotkey_bindings_from_settings(hotkeys, true),
              (std::vector<app::HotkeyBinding>{{"a", " Y "}, {"b", "X"}, {"toggle_minimap_expand", "Z"}}));
    EXPECT_EQ(app::hotkey_bindings_from_settings(hotkeys, false),
              (std::vector<app::HotkeyBinding>{{"a", " Y "}, {"b", "X"}}));
    EXPECT_TRUE(app::hotkey_bindings_from_settings(base::Json::array(), true).empty());
}

// A clock that answers each reading with the next arrival time: the dispatcher reads it once per
// received action.
class ArrivalClock final : public base::Clock {
public:
    explicit ArrivalClock(std::vector<int> ms) : ms_(std::move(ms)) {}
    base::WallTime wall_now() override { return {}; }
    // `at` throws when the times run out, so an extra reading fails the test instead of returning
    // a made-up time.
    base::MonoTime mono_now() override { return base::MonoTime{} + std::chrono::milliseconds(ms_.at(next_++)); }
    void sleep_for(std::chrono::nanoseconds) override {}

private:
    std::vector<int> ms_;
    std::size_t next_ = 0;
};

TEST(HotkeyDispatcher, DropsQuickRepeatsExceptZoomAndOpacity) {
    struct Case {
        std::vector<std::pair<int, std::string>> arrivals;
        std::vector<std::string> runs;
    };
    // A repeat runs from 350 ms on, measured from the previous arrival even if that one was
    // dropped: at 0, 300 and 600 each gap is 300, so just the first runs. Only the action directly
    // before counts, so "reload_ui" at 200 runs because "center_fullmap" came between. Zoom and
    // opacity steps are exempt, but by exact name, so "ZOOM_IN" is not.
    const Case cases[] = {
        {{{0, "mark_here"}, {300, "mark_here"}, {600, "mark_here"}}, {"mark_here"}},
        {{{0, "mark_here"}, {350, "mark_here"}}, {"mark_here", "mark_here"}},
        {{{0, "mark_here"}, {349, "mark_here"}}, {"mark_here"}},
        {{{0, "zoom_in"}, {100, "zoom_in"}, {200, "zoom_in"}}, {"zoom_in", "zoom_in", "zoom_in"}},
        {{{0, "opacity_down"}, {10, "opacity_down"}}, {"opacity_down", "opacity_down"}},
        {{{0, "reload_ui"}, {100, "center_fullmap"}}, {"reload_ui", "center_fullmap"}},
        {{{0, "reload_ui"}, {100, "center_fullmap"}, {200, "reload_ui"}}, {"reload_ui", "center_fullmap", "reload_ui"}},
        {{{0, "ZOOM_IN"}, {100, "ZOOM_IN"}}, {"ZOOM_IN"}},
    };
    for (const auto& c : cases) {
        std::vector<int> times;
        for (const auto& arrival : c.arrivals) times.push_back(arrival.first);
        app::HotkeyContext context;
        context.clock = std::make_shared<ArrivalClock>(times);
        std::vector<std::string> runs;
        context.run_action = [&](const std::string& action) { runs.push_back(action); };
        app::ActionChannel channel;
        {
            // The sender lives only in this block. Its end closes the channel, which lets the
            // dispatcher below return once the queued actions are used up. The pointer owns
            // nothing, as the channel is a local variable.
            app::ActionChannel::Sender sender(std::shared_ptr<app::ActionChannel>(std::shared_ptr<void>(), &channel));
            for (const auto& arrival : c.arrivals) sender.send(arrival.second);
        }
        // Runs on the test's own thread with all actions already queued, so the outcome depends on
        // the scripted times and not on real speed.
        app::hotkey_dispatcher(channel, context);
        EXPECT_EQ(runs, c.runs) << c.arrivals.size() << " arrivals, first " << c.arrivals.front().second;
    }
}

}  // namespace
