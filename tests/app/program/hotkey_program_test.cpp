// The real program's global hotkeys: keys pressed through XTest reach it whatever window has the
// keyboard, and its settings file shows the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "program_support.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace program_test;

void chord(Display* display, std::initializer_list<KeySym> keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(50ms);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
    }
    XSync(display, False);
}

TEST(ProgramHotkeys, CtrlShiftMTogglesTheMinimapSetting) {
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0') GTEST_SKIP() << "no display";
    Sandbox box("hotkeys");
    Program app(box, {});
    const fs::path log = box.boot_logs()[0];
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("setup: complete") != std::string::npos; }))
        << app.transcript();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const fs::path settings = box.roaming / "TheVornZandriOverlay" / "settings.json";
    // The hotkey thread registers after it reported ready: press until the first toggle lands.
    ASSERT_TRUE(wait_until([&] {
        chord(display, {XK_Control_L, XK_Shift_L, XK_m});
        return wait_until([&] { return read_file(settings).find("\"visible\": false") != std::string::npos; }, 2500ms);
    }, 20s)) << app.transcript();
    std::this_thread::sleep_for(400ms);  // past the repeat window
    chord(display, {XK_Control_L, XK_Shift_L, XK_m});
    EXPECT_TRUE(wait_until([&] {
        const std::string text = read_file(settings);
        return text.find("\"visible\": true") != std::string::npos;
    }, 10s)) << read_file(settings);
    EXPECT_NE(app.out().find("hotkey: toggle_minimap"), std::string::npos) << app.transcript();
    XCloseDisplay(display);
}

}  // namespace
