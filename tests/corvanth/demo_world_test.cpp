// The demo's fakes describe one world: at one moment of the world's clock the platform's live
// dinosaur (full and fast answers) and the tracking service's overlay API make the same panel
// through the program's own readers, and their notices carry their time.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth_live/live_dino_update.hpp"
#include "demo_world.hpp"
#include "platform_fake.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/dino_update.hpp"
#include "vornpilot/overlay_me.hpp"

namespace {

using namespace thevorn_overlay_lib;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformUser;
using thevorn_fakes::TrackingFake;

class DemoWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform_.start());
        ASSERT_TRUE(tracking_.start());
        token_ = platform_.issue_token(PlatformUser::Member);
    }

    std::string get(const std::string& url, const std::string& token) {
        base::http::Request request;
        request.url = url;
        request.headers.emplace_back("Authorization", "Bearer " + token);
        const auto answer = client_.send(request);
        EXPECT_TRUE(answer && answer->status == 200) << url;
        return answer ? answer->body : std::string();
    }
    corvanth::LiveDinoPayload live(bool fast) {
        auto payload = corvanth::read_live_dino_payload(get(platform_.origin() + "/api/me/live-dino" + (fast ? "?fast=1" : ""), token_));
        EXPECT_TRUE(payload.has_value());
        return payload.value_or(corvanth::LiveDinoPayload{});
    }
    vornpilot::PlayerPanel panel_of(const corvanth::LiveDinoPayload& payload) {
        auto update = corvanth_live::dino_update_from_live(payload, platform_.origin(), base::WallTime{});
        EXPECT_TRUE(update.player.has_value());
        return update.player.value_or(vornpilot::PlayerPanel{});
    }

    PlatformFake platform_;
    TrackingFake tracking_;
    std::string token_;
    base::http::Client client_ = base::http::Client::create({}).value();
};

TEST_F(DemoWorld, PlatformAndTrackingReportOneDinosaur) {
    // Moments of the world away from exact half percents of growth, where the two panels' growth
    // texts round differently by design: the start, growing, past every milestone, fully grown.
    for (const double seconds : {0.0, 10.2, 47.3, 95.7, 130.0}) {
        SCOPED_TRACE(seconds);
        platform_.live().set_clock_seconds(seconds);
        tracking_.set_clock_seconds(seconds);
        const auto full = live(false);
        const auto fast = live(true);
        auto me = vornpilot::read_overlay_me(base::Json::parse(get(tracking_.origin() + "/api/overlay/me", thevorn_fakes::kTrackingToken)));
        ASSERT_TRUE(me.has_value());
        const auto from_platform = panel_of(full);
        const auto from_fast = panel_of(fast);
        const auto from_tracking = vornpilot::me_to_player_panel(*me);

        // One player on the one dinosaur, at one place.
        EXPECT_EQ(full.name, me->name);
        ASSERT_TRUE(full.lat && full.long_ && me->position);
        EXPECT_EQ(*full.lat, me->position->y);
        EXPECT_EQ(*full.long_, me->position->x);
        EXPECT_EQ(full.dinosaur->location->yaw, me->position->yaw);

        // Everything both sources tell is told alike; the fast answer agrees on what it carries.
        for (const auto* other : {&from_tracking, &from_fast}) {
            EXPECT_EQ(from_platform.dinoName, other->dinoName);
            EXPECT_EQ(from_platform.growth, other->growth);
            EXPECT_EQ(from_platform.growthPct, other->growthPct);
            EXPECT_EQ(from_platform.health, other->health);
            EXPECT_EQ(from_platform.hunger, other->hunger);
            EXPECT_EQ(from_platform.thirst, other->thirst);
            EXPECT_EQ(from_platform.stamina, other->stamina);
            EXPECT_EQ(from_platform.weightKg, other->weightKg);
            EXPECT_EQ(from_platform.biteForce, other->biteForce);
            EXPECT_EQ(from_platform.sprintKmh, other->sprintKmh);
        }
        EXPECT_TRUE(from_platform.health.has_value() && from_platform.stamina.has_value());
        EXPECT_EQ(from_platform.female, from_tracking.female);
        EXPECT_EQ(from_platform.nutrition, from_tracking.nutrition);
        EXPECT_EQ(from_platform.primeQuests, from_tracking.primeQuests);
        EXPECT_EQ(from_platform.primeQuests.size(), 10u);
    }
}

// The minimap reads a dinosaur past 75 % growth with fewer than five conditions met as failed
// for good: the world's dinosaur meets its fifth before that, so its panel goes from pending
// straight to eligible and stays there.
TEST(DemoWorldStory, ThePrimePanelGoesFromPendingToEligibleWithoutFailing) {
    std::optional<vornpilot::PrimeState> previous;
    for (double seconds = 0; seconds <= 150.0; seconds += 0.5) {
        SCOPED_TRACE(seconds);
        const auto dino = thevorn_fakes::demo_world::dinosaur_at(seconds);
        std::vector<vornpilot::PrimeQuest> quests;
        for (const bool met : dino.prime) quests.push_back({.text = "", .textVi = std::nullopt, .completed = met});
        const auto status = vornpilot::prime_summary(quests, dino.growth * 100.0);
        ASSERT_TRUE(status.has_value());
        EXPECT_NE(status->state, vornpilot::PrimeState::Failed);
        if (previous == vornpilot::PrimeState::Eligible) {
            EXPECT_EQ(status->state, vornpilot::PrimeState::Eligible);
        }
        previous = status->state;
    }
    EXPECT_EQ(previous, vornpilot::PrimeState::Eligible);
}

TEST_F(DemoWorld, PlatformNoticesCarryTheirTime) {
    platform_.live().set_clock_seconds(65.0);  // notices made at 0, 20, 40 and 60 s
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto feed = base::Json::parse(get(platform_.origin() + "/api/me/feed?after=1&since=0", token_));
    const auto& events = feed["events"];
    ASSERT_EQ(events.size(), 3u);
    long long previous = 0;
    for (const auto& event : events) {
        ASSERT_TRUE(event["ts"].is_number_integer()) << event.dump();
        const long long ts = event["ts"].get<long long>();
        EXPECT_GT(ts, previous);  // newer notices, later times
        EXPECT_LE(ts, before + 60'000);
        EXPECT_GE(ts, before - 70'000);
        previous = ts;
    }
    // The last one, made 5 s ago in the world.
    EXPECT_NEAR(static_cast<double>(previous), static_cast<double>(before - 5'000), 2'000.0);
}

}  // namespace
