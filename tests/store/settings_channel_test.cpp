#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/time.hpp"
#include "store/settings_channel.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;
using base::Json;
using namespace std::chrono_literals;
using Next = store::SettingsChannel::Next;

constexpr auto kQuiet = 1200ms;

std::shared_ptr<const Json> tree(int n) { return std::make_shared<const Json>(Json{{"n", n}}); }

// Trees sent at the given times (from the start), then what the writer sees with the first
// taken as pending and the deadline its send time plus the quiet time, looked at `look` after
// the start: what receive_until answers and which tree it hands over.
struct ChannelCase {
    const char* name;
    std::vector<std::chrono::milliseconds> sends;  // the first is the pending tree
    std::chrono::milliseconds look;
    bool close = false;
    Next next;
    std::optional<int> handed;  // index of the tree handed over
};

TEST(SettingsChannel, HandsTheWriterWhatTheDebounceWouldKeep) {
    const ChannelCase cases[] = {
        {"nothing newer: the deadline", {0ms}, 1200ms, false, Next::Deadline, std::nullopt},
        {"a newer tree within the quiet time", {0ms, 1100ms}, 1200ms, false, Next::Tree, 1},
        {"a burst stands for its newest", {0ms, 300ms, 600ms, 900ms}, 1200ms, false, Next::Tree, 3},
        // The burst began before the deadline and went on past it: its newest is handed over.
        {"a burst across the deadline", {0ms, 1100ms, 1250ms}, 1300ms, false, Next::Tree, 2},
        {"the next tree after the deadline", {0ms, 1300ms}, 1400ms, false, Next::Deadline, std::nullopt},
        {"closed early: the newer tree at once", {0ms, 100ms}, 200ms, true, Next::Tree, 1},
        {"closed with nothing newer", {0ms}, 200ms, true, Next::Closed, std::nullopt},
    };
    for (const auto& c : cases) {
        base::ManualClock clock;
        const base::MonoTime start = clock.mono_now();
        store::SettingsChannel channel(clock, kQuiet);
        std::vector<std::shared_ptr<const Json>> sent;
        for (std::size_t i = 0; i < c.sends.size(); ++i) {
            clock.advance(start + c.sends[i] - clock.mono_now());
            sent.push_back(tree(static_cast<int>(i)));
            ASSERT_TRUE(channel.send(sent.back())) << c.name;
            if (i == 0) {
                auto pending = channel.receive();
                ASSERT_TRUE(pending) << c.name;
                EXPECT_EQ(pending->tree, sent[0]) << c.name;
            }
        }
        clock.advance(start + c.look - clock.mono_now());
        if (c.close) channel.close();
        store::StampedTree out;
        EXPECT_EQ(channel.receive_until(start + c.sends[0] + kQuiet, out), c.next) << c.name;
        if (c.handed) {
            EXPECT_EQ(out.tree, sent[*c.handed]) << c.name;
            EXPECT_EQ(out.sent, start + c.sends[*c.handed]) << c.name;
        }
    }
}

TEST(SettingsChannel, ATreeTakenOverIsLetGoBySendAndAPauseKeepsBoth) {
    base::ManualClock clock;
    store::SettingsChannel channel(clock, kQuiet);
    ASSERT_TRUE(channel.send(tree(1)));
    clock.advance(kQuiet + 1ms);
    auto second = tree(2);
    const std::weak_ptr<const Json> second_seen = second;
    ASSERT_TRUE(channel.send(std::move(second)));
    clock.advance(100ms);
    ASSERT_TRUE(channel.send(tree(3)));
    // The second would never be saved: the send that took its place let it go, on this thread.
    EXPECT_TRUE(second_seen.expired());

    channel.close();
    EXPECT_FALSE(channel.send(tree(4)));
    std::vector<int> received;
    while (auto next = channel.receive()) received.push_back((*next->tree)["n"].get<int>());
    EXPECT_EQ(received, (std::vector<int>{1, 3}));
}

}  // namespace
