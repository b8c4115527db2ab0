// The hotkeys and push-to-talk on a real X server with openbox, keys pressed through XTest.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/hotkey_binding.hpp"
#include "app/hotkeys/actions.hpp"
#include "app/hotkeys/threads.hpp"
#include "app/ptt_poller.hpp"
#include "platform/hotkeys.hpp"
#include "store/settings_defaults.hpp"
#include "../../state/state_test_support.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

namespace app = thevorn_overlay_lib::app;
using namespace std::chrono_literals;

// Polls every 10 ms until the condition holds or the limit has passed. The last call catches a
// condition that became true during the final sleep.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// Presses keys and buttons as a user would, through XTest on a connection of its own.
class Keyboard {
public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard() {
        if (display_) XCloseDisplay(display_);
    }
    // Must be checked before any other method is used, since those hand display_ to Xlib without a
    // test for null.
    bool ok() const { return display_ != nullptr; }
    void key(KeySym keysym, bool down) {
        // XTest takes a key code, so the symbol is looked up in the server's current keymap. The
        // last argument is a delay in milliseconds, and CurrentTime, being zero, means at once.
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
        // Waits until the server has handled the request, so presses take effect in the order of
        // the calls.
        XSync(display_, False);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // Presses in the order given, holds for 30 ms and releases in reverse. For Ctrl, Shift, M the
    // M goes up first and Ctrl last, so the modifiers are down for as long as the key is.
    void chord(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) key(k, true);
        std::this_thread::sleep_for(30ms);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) key(*it, false);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // The lock keys currently on, as X modifier bits.
    unsigned lock_state() {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        // The mask also carries held modifiers and mouse buttons, so callers should test single
        // bits such as LockMask.
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return mask;
    }

private:
    Display* display_;
};

// Another program holding a combination while it lives.
class GrabHolder {
public:
    GrabHolder(const char* modifiers, const char* keysym) {
        const std::string command = std::string(THEVORN_GRAB_HOLDER) + " " + modifiers + " " + keysym;
        pipe_ = popen(command.c_str(), "r");
        // Blocks until the helper prints its line, so when it reports "held" with a process id,
        // the combination is already taken as the constructor returns. Otherwise pid_ stays 0 and
        // holding() is false.
        char line[64] = {};
        if (pipe_ && std::fgets(line, sizeof line, pipe_)) std::sscanf(line, "held %d", &pid_);
    }
    ~GrabHolder() {
        // The signal must come before pclose, which waits for the child to end and would hang on a
        // helper that is still holding its grab.
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
    }
    bool holding() const { return pid_ > 0; }

private:
    FILE* pipe_ = nullptr;
    int pid_ = 0;
};

// Runs the real hotkey thread against the X server and records what it emits and which actions it
// runs. A test sets hotkeys_ or ptt_ first and then creates the state, because settings_tree()
// puts them into the settings the state is made from.
class X11Hotkeys : public state_test::StateFixture {
protected:
    base::Json settings_tree() const override {
        base::Json tree = thevorn_overlay_lib::store::default_settings();
        tree["minimap"]["visible"] = true;
        // Null means the test chose nothing, and the default bindings stay.
        if (!hotkeys_.is_null()) tree["hotkeys"] = hotkeys_;
        if (!ptt_.is_null()) tree["voice"]["ptt_key"] = ptt_;
        return tree;
    }

    void SetUp() override {
        StateFixture::SetUp();
        ASSERT_TRUE(keyboard_.ok());
        auto keys = platform::open_x11_key_state();
        ASSERT_TRUE(keys) << keys.error();
        keys_ = *keys;
    }

    void TearDown() override {
        // The thread's callbacks point into this fixture, so it has to stop before anything is
        // torn down. Tests that never make a state have no thread to stop.
        if (state_) app::stop_hotkey_thread(state_->hotkey_thread);
        StateFixture::TearDown();
    }

    void start() {
        make_state();
        auto target = std::make_shared<app::HotkeyActionTarget>();
        target->state = state_;
        // A shared pointer without ownership: it refers to outlets_ but never deletes it. The
        // fixture must therefore outlive every use of the target.
        target->events = std::shared_ptr<thevorn_overlay_lib::store::PageEvents>(std::shared_ptr<void>(), &outlets_);
        context_ = std::make_shared<app::HotkeyContext>();
        context_->state = state_;
        context_->open_registrar = [] { return platform::open_x11_hotkey_registrar(); };
        context_->keys = keys_;
        context_->emit_direct = [this](std::string_view name, base::Json payload) { record(name, std::move(payload)); };
        context_->other_overlay_running = [] { return false; };
        context_->run_action = [this, target](const std::string& action) {
            // Recorded before it runs, so a test that has seen the minimap change can count on the
            // action being in the list already.
            record("action", action);
            app::run_hotkey_action(*target, action);
        };
        app::start_hotkey_thread(state_->hotkey_thread, context_);
    }

    void record(std::string_view name, base::Json payload) {
        // Events are recorded from the hotkey or poller thread while the test thread reads them,
        // so both sides take this lock.
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), std::move(payload)});
    }
    std::vector<base::Json> recorded(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<base::Json> out;
        for (const auto& [n, payload] : events_) {
            if (n == name) out.push_back(payload);
        }
        return out;
    }
    // The lock lasts until the end of the statement, and the flag is copied out under it.
    bool visible() { return (*state_->settings->tree.lock())["minimap"]["visible"].get<bool>(); }

    Keyboard keyboard_;
    std::shared_ptr<platform::KeyState> keys_;
    std::shared_ptr<app::HotkeyContext> context_;
    base::Json hotkeys_;
    base::Json ptt_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, base::Json>> events_;
};

// Tries the combination through a newly opened registrar, not the one of the running thread. A
// combination this program already holds therefore counts as taken too.
bool available(const char* spec) {
    return app::hotkey_available(spec, [] { return platform::open_x11_hotkey_registrar(); });
}

TEST_F(X11Hotkeys, CtrlShiftMTogglesTheMinimapAlsoWithTheLockKeysOn) {
    start();
    // Openbox holds Ctrl+Alt+arrows: the four zoom and opacity keys arrive in one report.
    ASSERT_TRUE(eventually([&] { return recorded("hotkey://failed").size() == 1; }));
    EXPECT_EQ(recorded("hotkey://failed").front(), base::Json::parse(R"([
        {"action":"opacity_down","spec":"Ctrl+Alt+Down"},{"action":"opacity_up","spec":"Ctrl+Alt+Up"},
        {"action":"zoom_in","spec":"Ctrl+Alt+Right"},{"action":"zoom_out","spec":"Ctrl+Alt+Left"}])"));
    EXPECT_FALSE(available("Ctrl+Shift+M"));  // held by our own thread now

    keyboard_.chord({XK_Control_L, XK_Shift_L, XK_m});
    ASSERT_TRUE(eventually([&] { return !visible(); }));

    keyboard_.tap(XK_Num_Lock);
    keyboard_.tap(XK_Caps_Lock);
    // Makes sure Caps Lock really is on, as the second chord would otherwise prove nothing about
    // lock keys.
    ASSERT_NE(keyboard_.lock_state() & LockMask, 0u);
    std::this_thread::sleep_for(400ms);  // past the repeat window
    keyboard_.chord({XK_Control_L, XK_Shift_L, XK_m});
    EXPECT_TRUE(eventually([&] { return visible(); }));
    // The lock state lives in the X server, not in this test, so it is switched off again for the
    // tests that follow.
    keyboard_.tap(XK_Num_Lock);
    keyboard_.tap(XK_Caps_Lock);
    // Two chords, two actions: the lock keys neither add a run nor swallow one.
    EXPECT_EQ(recorded("action").size(), 2u);
}

TEST_F(X11Hotkeys, ACombinationHeldElsewhereIsReportedAndUnavailable) {
    // The holder must have its grab before start(), or the hotkey thread would get Ctrl+Alt+J
    // first and nothing would fail.
    GrabHolder holder("ca", "j");
    ASSERT_TRUE(holder.holding());
    hotkeys_ = {{"mark_here", "Ctrl+Alt+J"}, {"toggle_minimap", "Ctrl+Shift+M"}};
    start();
    ASSERT_TRUE(eventually([&] { return recorded("hotkey://failed").size() == 1; }));
    // Only the refused combination is listed, so one failure does not stop toggle_minimap from
    // being registered.
    EXPECT_EQ(recorded("hotkey://failed").front(), base::Json::parse(R"([{"action":"mark_here","spec":"Ctrl+Alt+J"}])"));
    EXPECT_FALSE(available("Ctrl+Alt+J"));
    EXPECT_TRUE(available("Ctrl+Alt+K"));
    EXPECT_TRUE(available("Ctrl+Alt+K"));  // the probe let go of it
    EXPECT_TRUE(available("mouse4"));
    EXPECT_TRUE(available("Ctrl+mouse1"));
    EXPECT_FALSE(available("mouse1"));  // never grabbed: it would swallow every click
    EXPECT_FALSE(available("Ctrl+Bogus"));
}

TEST_F(X11Hotkeys, SideButtonFiresOnButtonEight) {
    // X uses buttons 4 to 7 for scrolling, so the first side button, "mouse4" in the settings,
    // arrives as button 8.
    hotkeys_ = {{"toggle_minimap", "mouse4"}};
    start();
    // No event tells that the grabs are in place, so the thread simply gets time to make them.
    std::this_thread::sleep_for(100ms);
    keyboard_.button(8, true);
    std::this_thread::sleep_for(80ms);
    keyboard_.button(8, false);
    ASSERT_TRUE(eventually([&] { return !visible(); }));
    EXPECT_EQ(recorded("action").size(), 1u);
}

TEST_F(X11Hotkeys, PushToTalkFollowsTheKeyAndItsModifiers) {
    for (const char* binding : {"F8", "Ctrl+F8"}) {
        ptt_ = binding;
        // The old state holds the previous binding, so it is dropped and a new one is made for
        // each round.
        state_.reset();
        make_state();
        {
            std::lock_guard lock(mutex_);
            events_.clear();
        }
        app::PttContext ptt;
        ptt.state = state_;
        ptt.keys = keys_;
        ptt.emit_direct = [this](std::string_view name, base::Json payload) { record(name, std::move(payload)); };
        // The poller reads both ptt and this flag by reference, so it must be joined before they
        // go out of scope at the end of the round.
        std::atomic<bool> stop{false};
        std::thread poller([&] { app::ptt_poller(ptt, &stop); });
        const bool with_ctrl = std::string(binding) == "Ctrl+F8";
        keyboard_.key(XK_F8, true);
        std::this_thread::sleep_for(120ms);
        if (with_ctrl) {
            // With "Ctrl+F8" the key has been down for 120 ms and nothing may have been sent.
            // Pressing Ctrl then completes the combination, whatever the order of the keys.
            EXPECT_TRUE(recorded("voice://ptt").empty()) << "F8 alone";
            keyboard_.key(XK_Control_L, true);
        }
        EXPECT_TRUE(eventually([&] { return recorded("voice://ptt").size() == 1; })) << binding;
        std::this_thread::sleep_for(120ms);
        // Letting go of F8 already ends the talking. The release of Ctrl after it must not send a
        // second false.
        keyboard_.key(XK_F8, false);
        if (with_ctrl) keyboard_.key(XK_Control_L, false);
        EXPECT_TRUE(eventually([&] { return recorded("voice://ptt").size() == 2; })) << binding;
        // Leaves time for a surplus event to show up before the exact list, one true and one
        // false, is compared.
        std::this_thread::sleep_for(100ms);
        stop.store(true);
        poller.join();
        EXPECT_EQ(recorded("voice://ptt"), (std::vector<base::Json>{true, false})) << binding;
    }
}

}  // namespace

namespace {

// The key state hears the desktop's input instead of asking the server again and again: a wait
// ends at a key, a side button, or the keys of a combination another client has grabbed, and
// runs out on a quiet desktop.
TEST_F(X11Hotkeys, AWaitForInputEndsAtAKeyOrButtonAndRunsOutWhenQuiet) {
    ASSERT_TRUE(keys_->watches_input());
    // Uses up input left over from earlier tests until 100 ms pass without any. Otherwise an old
    // event would end the waits below.
    while (keys_->wait_for_input(100ms)) {
    }
    EXPECT_FALSE(keys_->wait_for_input(200ms));
    GrabHolder holder("ca", "j");
    ASSERT_TRUE(holder.holding());
    const std::pair<const char*, std::function<void()>> inputs[] = {
        {"a key", [&] { keyboard_.tap(XK_F8); }},
        {"a side button", [&] {
             keyboard_.button(8, true);
             keyboard_.button(8, false);
         }},
        {"a combination grabbed elsewhere", [&] { keyboard_.chord({XK_Control_L, XK_Alt_L, XK_j}); }},
    };
    for (const auto& [what, press] : inputs) {
        std::thread user([&] {
            // The delay lets the main thread enter its wait first, so the input arrives while it
            // is waiting.
            std::this_thread::sleep_for(100ms);
            press();
        });
        // The long limit is only reached when the input goes unnoticed. Normally the wait ends
        // soon after the press.
        EXPECT_TRUE(keys_->wait_for_input(20s)) << what;
        user.join();
        // One tap makes several events, such as press and release. The rest are used up here so
        // that they cannot end the wait for the next input.
        while (keys_->wait_for_input(100ms)) {
        }
    }
}

}  // namespace
