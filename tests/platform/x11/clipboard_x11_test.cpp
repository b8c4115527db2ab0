/*
 * Checks the clipboard reader against a real X server whose selection is owned by helper
 * processes, first directly and then through the poller that turns copied coordinates into
 * position updates. Each Owner starts a helper that takes the selection from the one before, which
 * stands for a new copy by another program. The poller tests run the poller on its own thread and
 * count the updates it sends out. The membership flag is shared with that thread, and TearDown
 * stops and joins it before the base fixture is torn down.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/clipboard_poller.hpp"
#include "base/text.hpp"
#include "overlay_core/calibration.hpp"
#include "platform/clipboard.hpp"
#include "state_test_support.hpp"

// Handed to the helper so that it reaches the same X display as the test.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace app = thevorn_overlay_lib::app;

constexpr const char* kPosition = "Lat: -231654.353 Long: 52099.673 Alt: 1234.5";

// One run of the helper that owns the clipboard; killed when dropped.
class Owner {
public:
    // Returns once the helper owns the selection or the wait failed; the tests tell the two apart
    // with ready().
    Owner(const std::string& mode, const std::string& text = "") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // argv points into these strings, so they must stay unchanged until the spawn is done.
        std::vector<std::string> args{THEVORN_CLIPBOARD_OWNER, mode, text};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, THEVORN_CLIPBOARD_OWNER, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now. If the helper dies early, the read meets the
        // end of the pipe and gives 0, so ready_ stays false without the full 5 s wait.
        pollfd fd{fds[0], POLLIN, 0};
        char buffer[16] = {};
        if (pid_ > 0 && ::poll(&fd, 1, 5000) == 1) ready_ = ::read(fds[0], buffer, sizeof buffer) > 0;
        ::close(fds[0]);
    }
    // The helper may have ended already because another owner took over; it still has to be reaped
    // here.
    ~Owner() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (test()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // A last try, for a condition that came true during the final sleep.
    return test();
}

// Builds a text with a given number of characters that starts with a valid position. The position
// is 44 one-byte characters, the padding has two bytes each: for 4096 that is 4052 added
// characters and 8148 bytes in all.
std::string padded_position(std::size_t scalars) {
    std::string text = kPosition;
    const std::size_t base = text.size();
    while (base + (text.size() - base) / 2 < scalars) text += "\xc3\xa9";
    return text;
}

TEST(X11Clipboard, ReadsTextCountsOwnersAndBoundsLengthAndWait) {
    auto opened = platform::open_x11_clipboard(300ms);
    ASSERT_TRUE(opened) << opened.error();
    auto& clipboard = **opened;
    // Taken before any owner of this test appears, so the first copy must change it.
    const auto start = clipboard.sequence_number();
    {
        Owner owner("serve", kPosition);
        ASSERT_TRUE(owner.ready());
        EXPECT_TRUE(eventually([&] { return clipboard.sequence_number() != start; }));
        const auto read = clipboard.read_text(4096);
        EXPECT_EQ(read.status, platform::ClipboardStatus::Text);
        EXPECT_EQ(read.text, kPosition);
    }
    {
        Owner owner("serve", padded_position(4096));
        ASSERT_TRUE(owner.ready());
        const auto read = clipboard.read_text(4096);
        EXPECT_EQ(read.status, platform::ClipboardStatus::Text);
        // The limit counts characters, not bytes: 8148 bytes still pass as 4096.
        EXPECT_EQ(base::count_scalars(read.text), 4096u);
    }
    {
        Owner owner("serve", padded_position(4097));
        ASSERT_TRUE(owner.ready());
        EXPECT_EQ(clipboard.read_text(4096).status, platform::ClipboardStatus::TooLong);
        // A text far beyond the limit is not fetched whole either.
    }
    {
        // One byte per character here, so this is far over the limit by either count.
        Owner owner("serve", std::string(120000, 'x'));
        ASSERT_TRUE(owner.ready());
        EXPECT_EQ(clipboard.read_text(4096).status, platform::ClipboardStatus::TooLong);
    }
    {
        Owner owner("silent");
        ASSERT_TRUE(owner.ready());
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(clipboard.read_text(4096).status, platform::ClipboardStatus::Busy);
        const auto waited = std::chrono::steady_clock::now() - before;
        // The reader was opened with a 300 ms wait. The lower bound leaves some tolerance, the
        // upper one room for a slow machine.
        EXPECT_GE(waited, 250ms);
        EXPECT_LT(waited, 2s);
    }
}

class ClipboardRoad : public state_test::StateFixture {
protected:
    // With a round every 100 ms, the pauses of 400 ms below span several rounds. The basemap must
    // match the calibration the expected position is computed with.
    base::Json settings_tree() const override {
        return base::Json{{"poll", {{"clipboard_ms", 100}}}, {"map", {{"basemap", "vornmaps_light"}}}};
    }
    void start(platform::Clipboard& clipboard) {
        // Membership is passed as a function, so a change of the flag reaches the running poller.
        poller_.emplace(make_state(), outlets_, clipboard, [this] { return member_.load(); }, base::system_clock());
        runner_ = std::thread([this] { poller_->run(stop_); });
    }
    void TearDown() override {
        stop_.request_stop();
        // A test that fails before start() leaves no thread to join.
        if (runner_.joinable()) runner_.join();
        StateFixture::TearDown();
    }
    std::size_t updates() const { return outlets_.named("position://update").size(); }

    // Written by the test while the poller's thread reads it, hence atomic.
    std::atomic<bool> member_{false};
    std::optional<app::ClipboardPoller> poller_;
    base::StopFlag stop_;
    std::thread runner_;
};

TEST_F(ClipboardRoad, GameTextBecomesAPositionForAGuildMember) {
    auto opened = platform::open_x11_clipboard(300ms);
    ASSERT_TRUE(opened) << opened.error();
    Owner before("serve", kPosition);
    ASSERT_TRUE(before.ready());
    start(**opened);

    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(updates(), 0u) << "text from before the start was applied";

    {
        Owner copy("serve", kPosition);
        ASSERT_TRUE(copy.ready());
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(updates(), 0u) << "applied without guild membership";
    }
    // Membership alone brings no update; the expected one belongs to the copy made next, though
    // its text is the same as before.
    member_ = true;
    Owner again("serve", kPosition);
    ASSERT_TRUE(again.ready());
    ASSERT_TRUE(eventually([&] { return updates() == 1; }));
    const auto update = outlets_.named("position://update")[0].payload;
    const auto& cal = overlay_core::calibration_for_source(overlay_core::MapSource::VornmapsLight);
    // The expected pixels come from the same numbers as in kPosition; the altitude is passed on as
    // it is.
    const auto expected = overlay_core::game_to_px(cal, -231654.353, 52099.673);
    EXPECT_DOUBLE_EQ(update["px"].get<double>(), expected.px);
    EXPECT_DOUBLE_EQ(update["py"].get<double>(), expected.py);
    EXPECT_EQ(update["zCm"].get<double>(), 1234.5);
}

TEST_F(ClipboardRoad, LongTextsAndSilentOwnersDoNotHoldThePoller) {
    member_ = true;
    auto opened = platform::open_x11_clipboard(300ms);
    ASSERT_TRUE(opened) << opened.error();
    start(**opened);
    {
        // One character over the limit, although the text starts with a valid position that must
        // not be applied.
        Owner long_text("serve", padded_position(4097));
        ASSERT_TRUE(long_text.ready());
        std::this_thread::sleep_for(400ms);
    }
    {
        Owner silent("silent");
        ASSERT_TRUE(silent.ready());
        // Longer than the 300 ms limit for one read, so at least one read can run out while this
        // owner holds the selection.
        std::this_thread::sleep_for(800ms);
    }
    EXPECT_EQ(updates(), 0u);
    Owner good("serve", kPosition);
    ASSERT_TRUE(good.ready());
    // The poller must have come through both bad owners to apply this copy.
    EXPECT_TRUE(eventually([&] { return updates() == 1; }, 3s));
}

}  // namespace
