#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "app/clipboard_poller.hpp"
#include "platform/clipboard.hpp"
#include "../state/state_test_support.hpp"

namespace {

namespace st = thevorn_overlay_lib::state;

namespace app = thevorn_overlay_lib::app;
using overlay_core::NumberFormat;
using state_test::StateFixture;

TEST(ClipboardSettings, PauseAndNumberFormat) {
    // Numbers are cut to whole milliseconds and held between 100 and 1000000000000: 150.7 gives
    // 150, -5 gives 100. A value that is not a number, such as "250" in quotes, falls back to 400.
    // The format matches lower case exactly, so "EU" means Auto.
    const struct {
        const char* tree;
        long pause_ms;
        NumberFormat format;
    } cases[] = {
        {R"({})", 400, NumberFormat::Auto},
        {R"({"poll": {"clipboard_ms": 20}})", 100, NumberFormat::Auto},
        {R"({"poll": {"clipboard_ms": 100}})", 100, NumberFormat::Auto},
        {R"({"poll": {"clipboard_ms": 150.7}})", 150, NumberFormat::Auto},
        {R"({"poll": {"clipboard_ms": -5}})", 100, NumberFormat::Auto},
        {R"({"poll": {"clipboard_ms": "250"}})", 400, NumberFormat::Auto},
        {R"({"poll": {"clipboard_ms": 1e300}})", 1000000000000, NumberFormat::Auto},
        {R"({"number_format": "us"})", 400, NumberFormat::Us},
        {R"({"number_format": "eu"})", 400, NumberFormat::Eu},
        {R"({"number_format": "EU"})", 400, NumberFormat::Auto},
        {R"({"number_format": 2})", 400, NumberFormat::Auto},
    };
    for (const auto& c : cases) {
        const auto read = app::read_clipboard_poll_settings(base::Json::parse(c.tree));
        EXPECT_EQ(read.pause.count(), c.pause_ms) << c.tree;
        EXPECT_EQ(read.format, c.format) << c.tree;
    }
}

class Poller : public StateFixture {
protected:
    app::ClipboardPoller make_poller() {
        // Membership is asked through a callback into the fixture, so a test can change it after
        // the poller is made; the poller must not outlive the fixture.
        return app::ClipboardPoller(make_state(), outlets_, clipboard_, [this] { return member_.load(); }, clock_);
    }
    platform::FakeClipboard clipboard_;
    std::atomic<bool> member_{true};
    static constexpr const char* kText = "Lat: -231654.353 Long: 52099.673 Alt: 1234.5";
};

TEST_F(Poller, TextFromBeforeTheStartIsIgnoredANewCopyIsApplied) {
    clipboard_.set_text(kText);
    auto poller = make_poller();
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));
    // No read took place: the old copy is recognised without fetching its text.
    EXPECT_EQ(clipboard_.reads(), 0u);
    // The same text set again counts as a new copy, so content is not what is compared.
    clipboard_.set_text(kText);
    EXPECT_TRUE(poller.poll_once(NumberFormat::Auto));
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));  // the same copy only once
    EXPECT_EQ(outlets_.named("position://update").size(), 1u);
}

TEST_F(Poller, BusyIsRetriedOtherOutcomesAreNot) {
    auto poller = make_poller();
    // A busy clipboard leaves the copy pending, and the next poll picks it up.
    clipboard_.set_busy(true);
    clipboard_.set_text(kText);
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));
    clipboard_.set_busy(false);
    EXPECT_TRUE(poller.poll_once(NumberFormat::Auto));

    // A copy met without membership is used up, so regaining membership does not bring it back.
    member_ = false;
    clipboard_.set_text(kText);
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));
    member_ = true;
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));  // not tried again
    clipboard_.set_no_text();
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));
    clipboard_.set_text("");
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));
    EXPECT_EQ(outlets_.named("position://update").size(), 1u);
}

TEST_F(Poller, LengthLimitCountsScalarValues) {
    auto poller = make_poller();
    const std::string text = kText;
    // "é" is two bytes but one scalar value.
    const auto padded = [&](std::size_t scalars) {
        // The base text is 44 ASCII characters. For 4096 scalar values 4052 "é" are added, which
        // makes 8148 bytes, so a limit counted in bytes would refuse it.
        std::string out = text;
        while (out.size() - text.size() < 2 * (scalars - text.size())) out += "\xc3\xa9";
        return out;
    };
    clipboard_.set_text(padded(4097));
    EXPECT_FALSE(poller.poll_once(NumberFormat::Auto));
    clipboard_.set_text(padded(4096));
    EXPECT_TRUE(poller.poll_once(NumberFormat::Auto));
}

TEST_F(Poller, RunSleepsThePauseOfTheSettingsAndStops) {
    auto poller = make_poller();
    {
        (*state_->settings->tree.lock())["poll"]["clipboard_ms"] = 250;
    }
    // Set after the poller exists, so it counts as new, and before the loop starts, so the first
    // poll finds it.
    clipboard_.set_text(kText);
    base::StopFlag stop;
    std::thread runner([&] { poller.run(stop); });
    while (outlets_.named("position://update").empty()) std::this_thread::yield();
    stop.request_stop();
    runner.join();
    const auto update = outlets_.named("position://update")[0];
    // The loop sleeps before it polls; polling first would have stamped the update 0.
    EXPECT_DOUBLE_EQ(update.at, 0.25);
}

}  // namespace
