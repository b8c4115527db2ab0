/*
 * Runs the push-to-talk poller against a fake key table, without waiting for real time. The
 * fixture's run() hands the poller a sleep callback that counts passes, lets a script press keys
 * or edit settings before a given pass, and raises the stop flag at the last one, so the loop runs
 * on the test's own thread and returns by itself. What the poller emits is noted with its pass
 * number and compared with the expected changes. The table at the end judges key combinations
 * directly, without the loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

#include "app/ptt_poller.hpp"
#include "platform/hotkeys.hpp"
#include "../state/state_test_support.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using state_test::StateFixture;

class PttPoller : public StateFixture {
protected:
    // Set tree_ before run() builds the state; later changes go into the live tree through
    // set_key().
    base::Json settings_tree() const override { return tree_; }

    // Runs the poller for `passes` passes; `script[n]` runs before pass n judges the keys.
    // Answers the (pass, value) of every "voice://ptt".
    std::vector<std::pair<unsigned, bool>> run(unsigned passes, std::map<unsigned, std::function<void()>> script) {
        // An existing state is kept, so a test that wants to start again from another tree_ resets
        // state_ first.
        if (!state_) make_state();
        std::vector<std::pair<unsigned, bool>> sent;
        std::atomic<bool> stop{false};
        unsigned pass = 0;
        app::PttContext context;
        context.state = state_;
        context.keys = keys_;
        context.emit_direct = [&](std::string_view name, base::Json payload) {
            EXPECT_EQ(name, "voice://ptt");
            sent.emplace_back(pass, payload.get<bool>());
        };
        context.sleep = [&](std::chrono::milliseconds period) {
            EXPECT_EQ(period, app::kPttPeriod);
            ++pass;
            if (auto step = script.find(pass); step != script.end()) step->second();
            // The tests place their last expected event before the final pass, so they don't
            // depend on whether the pass that raises the flag still judges the keys.
            if (pass >= passes) stop.store(true);
        };
        app::ptt_poller(context, &stop);
        return sent;
    }

    // The temporary from lock() lives until the end of the statement, so the lock covers the whole
    // write.
    void set_key(const base::Json& value) { (*state_->settings->tree.lock())["voice"]["ptt_key"] = value; }

    base::Json tree_ = base::Json::object();
    std::shared_ptr<platform::FakeKeyState> keys_ = std::make_shared<platform::FakeKeyState>();
};

TEST_F(PttPoller, MissingOrBlankSettingMeansF8) {
    // The null entry leaves the setting out altogether; the others are present but empty, blank or
    // not a string.
    for (const base::Json& setting : {base::Json(), base::Json(""), base::Json(" \t "), base::Json(7)}) {
        tree_ = setting.is_null() ? base::Json::object() : base::Json{{"voice", {{"ptt_key", setting}}}};
        state_.reset();
        // keys_ is shared by the rounds. Releasing F8 (0x77) at pass 7 leaves it up for the next
        // round, so a true at pass 3 can only come from that round's own press.
        auto sent = run(10, {{3, [&] { keys_->set_down(0x77, true); }}, {7, [&] { keys_->set_down(0x77, false); }}});
        EXPECT_EQ(sent, (std::vector<std::pair<unsigned, bool>>{{3, true}, {7, false}})) << setting.dump();
    }
}

TEST_F(PttPoller, NamedModifiersMustBeHeldOthersDoNotMatter) {
    tree_ = {{"voice", {{"ptt_key", "Ctrl+F8"}}}};
    auto sent = run(12, {
                            {2, [&] { keys_->set_down(0x77, true); }},                   // F8 alone: nothing
                            {4, [&] { keys_->set_down(platform::VK_CONTROL, true); }},   // both: true
                            {6, [&] { keys_->set_down(platform::VK_SHIFT, true); }},     // extra Shift: still down
                            {8, [&] { keys_->set_down(platform::VK_CONTROL, false); }},  // one released: false
                        });
    // Only changes are sent, so passes 2 and 6 add nothing. At pass 8 F8 and Shift are still held,
    // yet losing Ctrl ends the combination.
    EXPECT_EQ(sent, (std::vector<std::pair<unsigned, bool>>{{4, true}, {8, false}}));
}

TEST_F(PttPoller, AKeyHeldAtStartIsSentAfterTheFirstPass) {
    keys_->set_down(0x77, true);
    EXPECT_EQ(run(50, {}), (std::vector<std::pair<unsigned, bool>>{{1, true}}));
}

TEST_F(PttPoller, AChangedKeyCountsFromTheFortiethPass) {
    tree_ = {{"voice", {{"ptt_key", "F8"}}}};
    keys_->set_down(0x77, true);
    keys_->set_down(platform::VK_XBUTTON1, true);
    // The setting is read again at every fortieth pass. The change at pass 10 counts at 40, where
    // the unknown key name matches nothing although F8 is held. The change at pass 60 counts at
    // 80, where the mouse button held since the start matches at once.
    auto sent = run(90, {{10, [&] { set_key("Ctrl+Nonsense"); }}, {60, [&] { set_key("mouse4"); }}});
    EXPECT_EQ(sent, (std::vector<std::pair<unsigned, bool>>{{1, true}, {40, false}, {80, true}}));
}

// One reading of the keys judges the whole combination; Win is either Win key.
TEST(PttCombination, HeldKeysTable) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> held;
        bool down;
    };
    const Case cases[] = {
        {"F8", {0x77}, true},
        {"F8", {platform::VK_SHIFT}, false},
        {"Ctrl+Alt+Shift+F8", {0x77, platform::VK_CONTROL, platform::VK_MENU, platform::VK_SHIFT}, true},
        {"Ctrl+Alt+Shift+F8", {0x77, platform::VK_CONTROL, platform::VK_SHIFT}, false},
        {"Win+F8", {0x77, platform::VK_LWIN}, true},
        {"Win+F8", {0x77, platform::VK_RWIN}, true},
        {"Win+F8", {0x77}, false},
        {"Ctrl+Win+F8", {0x77, platform::VK_RWIN}, false},
        {"Ctrl+Win+F8", {0x77, platform::VK_RWIN, platform::VK_CONTROL}, true},
        {"mouse4", {platform::VK_XBUTTON1}, true},
        {"Nonsense", {0x77}, false},
    };
    for (const auto& c : cases) {
        // A new key table for each row, so no key stays down from the row before.
        platform::FakeKeyState keys;
        for (const auto vk : c.held) keys.set_down(vk, true);
        // The text form and the prepared binding must give the same answer.
        EXPECT_EQ(app::ptt_down(keys, std::string(c.text)), c.down) << c.text;
        EXPECT_EQ(app::ptt_down(keys, app::ptt_binding(c.text)), c.down) << c.text;
    }
}

}  // namespace
