/*
 * Follows a settings change from the patch to the saved file. A patch is merged into the tree in
 * SettingsState, counted by feature and announced as an event; the tree then goes through the
 * state's channel to a writer thread, which saves it after a quiet time or on flush_on_quit. Most
 * writer tests use a manual clock and keep the saves in memory, so the timing is exact. The file
 * tests use the real save path, with threads that compete and a process that is killed.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/time.hpp"
#include "store/settings.hpp"
#include "store/settings_defaults.hpp"
#include "store/settings_patch.hpp"
#include "store/settings_view.hpp"
#include "store/stored_document.hpp"
#include "telemetry/counters.hpp"
#include "store_test_support.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;
namespace telemetry = thevorn_overlay_lib::telemetry;
using base::Json;
using namespace std::chrono_literals;

// The counters belong to the process, not to one SettingsState, so tests compare a snapshot from
// before with one from after. Slots are read one by one; the picture is consistent only while
// nobody is counting.
std::array<std::uint32_t, telemetry::kFeatureSlotCount> counter_snapshot() {
    std::array<std::uint32_t, telemetry::kFeatureSlotCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = telemetry::feature_count(static_cast<telemetry::FeatureSlot>(i));
    }
    return out;
}

// Saves go to memory, stamped with the injected clock, so tests see what was saved and when.
struct SaveLog {
    // Keeps a reference to the clock, which must therefore outlive the log.
    explicit SaveLog(base::Clock& clock) : clock(clock) {}
    base::Clock& clock;
    mutable std::mutex mutex;
    std::vector<std::pair<Json, base::MonoTime>> saves;

    // The returned function holds a pointer to this log and is called on the writer thread. The
    // log must stay alive and in place for as long as saves can happen, so tests declare it before
    // the state.
    store::SettingsSaveFn fn() {
        return [this](const Json& tree) {
            std::lock_guard lock(mutex);
            saves.emplace_back(tree, clock.mono_now());
            return base::ok();
        };
    }
    std::size_t count() const {
        std::lock_guard lock(mutex);
        return saves.size();
    }
    // Real-time wait for the writer thread to catch up with the injected clock.
    bool wait_for_count(std::size_t n) const {
        // Gives up after 500 rounds of 10 ms, about five seconds. More saves than asked for also
        // count as success, so a test that wants an exact number checks it after the flush.
        for (int i = 0; i < 500; ++i) {
            if (count() >= n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST(SettingsPatch, FeatureCountingPerPatch) {
    struct Case {
        const char* patch;
        std::vector<std::pair<telemetry::FeatureSlot, std::uint32_t>> counted;
    };
    using S = telemetry::FeatureSlot;
    // The presence of a key counts, not its value: null and false add one as well. The two trail
    // keys share one slot and add only one even when both are present, while each key under
    // "layers" adds one, so three layers give 3. Sections that are not objects count nothing, and
    // neither do the same key names at the top level.
    const std::vector<Case> cases = {
        {R"({})", {}},
        {R"({"minimap":{"visible":null}})", {{S::MinimapToggle, 1}}},
        {R"({"language":"es"})", {{S::LanguageSwitch, 1}}},
        {R"({"trail":{"enabled":true},"minimap":{"show_trail":false}})", {{S::TrailView, 1}}},
        {R"({"minimap":{"show_trail":false}})", {{S::TrailView, 1}}},
        {R"({"trail":5,"minimap":5})", {}},
        {R"({"vornpilot":{"show_quests_panel":false}})", {{S::QuestsOpen, 1}}},
        {R"({"layers":{"water":true,"food":false,"patrol":1}})", {{S::LayerToggle, 3}}},
        {R"({"layers":{}})", {}},
        {R"({"layers":["water"]})", {}},
        {R"({"visible":true,"show_quests_panel":true})", {}},
    };
    store_test::RecordingEvents events;
    store::SettingsState state(store::default_settings(), base::system_clock(),
                               [](const Json&) { return base::ok(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        const auto before = counter_snapshot();
        ASSERT_TRUE(store::apply_settings_patch(state, events, Json::parse(c.patch)));
        auto expected = before;
        // Only the listed slots are raised; comparing the whole array then also catches a count in
        // a slot that should have stayed still.
        for (auto [slot, n] : c.counted) expected[static_cast<std::size_t>(slot)] += n;
        EXPECT_EQ(counter_snapshot(), expected);
    }
}

TEST(SettingsPatch, ProfileSyncTable) {
    const char* kProfiles = R"({"1920x1080":{"anchored":false,"sizePx":250.0},"800x600":{},"bad":7})";
    struct Case {
        const char* minimap_patch;
        const char* profiles_after;
    };
    // A numeric size_px is copied into each profile object as sizePx, but 179 is too small and
    // "300" is a text, so both are passed over. Corner and margin keys set anchored to true, even
    // when the value is null. With 180.5 and a margin both rules apply. Opacity touches no
    // profile, and the entry "bad", which is not an object, is skipped.
    const Case cases[] = {
        {R"({"size_px":179})", kProfiles},
        {R"({"size_px":"300"})", kProfiles},
        {R"({"size_px":600})",
         R"({"1920x1080":{"anchored":false,"sizePx":600.0},"800x600":{"sizePx":600.0},"bad":7})"},
        {R"({"size_px":180.5,"margin_px":null})",
         R"({"1920x1080":{"anchored":true,"sizePx":180.5},"800x600":{"anchored":true,"sizePx":180.5},"bad":7})"},
        {R"({"corner":"top-left"})",
         R"({"1920x1080":{"anchored":true,"sizePx":250.0},"800x600":{"anchored":true},"bad":7})"},
        {R"({"opacity":0.5})", kProfiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimap_patch);
        Json settings = store::default_settings();
        settings["minimap"]["profiles"] = Json::parse(kProfiles);
        const Json patch = Json{{"minimap", Json::parse(c.minimap_patch)}};
        store::sync_minimap_profiles(settings, patch);
        EXPECT_EQ(settings["minimap"]["profiles"], Json::parse(c.profiles_after));
        // The comparison above would accept 600 for 600.0, so the number kind is checked
        // separately. The profile "800x600" starts without a size and shows the kind of a newly
        // added one.
        if (settings["minimap"]["profiles"]["800x600"].contains("sizePx")) {
            EXPECT_TRUE(settings["minimap"]["profiles"]["800x600"]["sizePx"].is_number_float());
        }
    }
    // Profiles that are not an object are left alone.
    Json settings = store::default_settings();
    settings["minimap"]["profiles"] = Json::array();
    store::sync_minimap_profiles(settings, Json::parse(R"({"minimap":{"corner":"x"}})"));
    EXPECT_EQ(settings["minimap"]["profiles"], Json::array());
}

TEST(SettingsPatch, MergesEmitsWholeTreeAndRefreshesTrayOnlyOnLanguageChange) {
    store_test::RecordingEvents events;
    store::SettingsState state(store::default_settings(), base::system_clock(),
                               [](const Json&) { return base::ok(); });
    (*state.tree.lock())["minimap"]["profiles"] = Json::parse(R"({"1920x1080":{"sizePx":250.0}})");

    // Both rules meet in this patch: size_px 300 first turns the stored 250.0 into 300.0, then the
    // profile in the patch sets 400.0.
    auto result = store::apply_settings_patch(
        state, events, Json::parse(R"({"language":"es","minimap":{"size_px":300,"profiles":{"1920x1080":{"sizePx":400.0}}}})"));
    ASSERT_TRUE(result);
    // The patch's own profiles merge after the size rule.
    EXPECT_EQ((**result)["minimap"]["profiles"]["1920x1080"]["sizePx"], 400.0);
    EXPECT_EQ((**result)["minimap"]["size_px"], 300);
    // Naming a language in the patch is not enough to refresh the tray: this one did, and the
    // count is still 0.
    EXPECT_EQ(events.tray_refreshes(), 0);

    result = store::apply_settings_patch(state, events, Json::parse(R"({"language":"en"})"));
    ASSERT_TRUE(result);
    EXPECT_EQ(events.tray_refreshes(), 1);
    // A language that is not a text reads as "vi"; from "en" that is a change.
    result = store::apply_settings_patch(state, events, Json::parse(R"({"language":null})"));
    EXPECT_EQ(events.tray_refreshes(), 2);

    const auto recorded = events.events();
    ASSERT_EQ(recorded.size(), 3u);
    for (const auto& e : recorded) EXPECT_EQ(e.name, "settings://changed");
    ASSERT_TRUE(recorded.back().payload);
    // Listeners get the full tree after the merge, not the patch, so they need no earlier state to
    // make sense of an event.
    EXPECT_EQ(*recorded.back().payload, **result);
    EXPECT_EQ(*state.tree.lock(), **result);
}

TEST(SettingsPatch, NonObjectPatchIsRefusedAndChangesNothing) {
    store_test::RecordingEvents events;
    SaveLog saves(base::system_clock());
    store::SettingsState state(store::default_settings(), base::system_clock(), saves.fn());
    for (const char* patch : {"null", "[]", "\"x\"", "3"}) {
        SCOPED_TRACE(patch);
        auto result = store::apply_settings_patch(state, events, Json::parse(patch));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "settings patch must be a JSON object");
    }
    EXPECT_TRUE(events.events().empty());
    // The flush comes before the count, so that a save still waiting in the writer would show up.
    state.flush_on_quit();
    EXPECT_EQ(saves.count(), 0u);
    EXPECT_EQ(*state.tree.lock(), store::default_settings());
}

// Values that are each well below the cap but together would make "settings.json" larger than a
// stored file may be (the next start would set every setting aside): the patch that would pass
// the cap is refused when it arrives, whatever road it takes, and changes, counts and sends
// nothing; replacing a large value by a small one makes room again.
TEST(SettingsPatch, PatchesThatWouldPassTheStoredSizeCapAreRefused) {
    store_test::RecordingEvents events;
    SaveLog saves(base::system_clock());
    store::SettingsState state(store::default_settings(), base::system_clock(), saves.fn());
    const std::string mib(1 << 20, 'n');
    int accepted = 0;
    for (int i = 0; i < 10; ++i) {
        // The nested braces build an object, {"notes":{"n0":...}}, with a new key per round. Seven
        // values of 1 MiB fit beside the defaults and the eighth, "n7", is refused; the limit of
        // ten only ends the loop if no refusal comes.
        auto result = store::apply_settings_patch(state, events, Json{{"notes", {{fmt::format("n{}", i), mib}}}});
        if (!result) {
            EXPECT_EQ(result.error(), "too-large");
            break;
        }
        ++accepted;
    }
    EXPECT_EQ(accepted, 7);
    const Json before = *state.tree.lock();
    EXPECT_LE(base::to_pretty_json(before).size(), store::kStoredDocumentMaxBytes);
    const auto sent = events.events().size();
    const auto counters = counter_snapshot();
    // This patch names a layer and a language, which would both be counted if it were accepted.
    // The unchanged counters below show that a refused patch is not counted.
    EXPECT_FALSE(store::apply_settings_patch(state, events, Json{{"layers", {{"big", mib}}}, {"language", "en"}}));
    EXPECT_FALSE(store::apply_settings_update(state, events, [&](const Json&) { return Json{{"notes", {{"x", mib}}}}; }));
    // The quiet merge sends back no result here, so its refusal can be seen only in the unchanged
    // tree.
    store::merge_settings_quietly(state, Json{{"notes", {{"y", mib}}}});
    EXPECT_EQ(*state.tree.lock(), before);
    EXPECT_EQ(events.events().size(), sent);
    EXPECT_EQ(counter_snapshot(), counters);

    // Replacing "n0" frees nearly 1 MiB. The "n7" refused earlier then fits, as there are again
    // seven large values.
    ASSERT_TRUE(store::apply_settings_patch(state, events, Json{{"notes", {{"n0", "short"}}}}));
    EXPECT_TRUE(store::apply_settings_patch(state, events, Json{{"notes", {{"n7", mib}}}}));
    state.flush_on_quit();
}

TEST(SettingsWriter, FivePatchesThreeHundredMsApartGiveOneSaveOfTheFifth) {
    base::ManualClock clock;
    SaveLog saves(clock);
    store_test::RecordingEvents events;
    store::SettingsState state(store::default_settings(), clock, saves.fn());

    const base::MonoTime start = clock.mono_now();
    // Patches are sent at 0, 300, 600, 900 and 1200 ms. The last falls exactly on the first one's
    // deadline, yet only the fifth tree, with radius_m 500, may be saved, and not before 2400 ms.
    for (int i = 1; i <= 5; ++i) {
        if (i > 1) clock.advance(300ms);
        ASSERT_TRUE(store::apply_settings_patch(state, events, Json{{"minimap", {{"radius_m", 100 * i}}}}));
    }
    const base::MonoTime fifth = clock.mono_now();
    clock.advance(1199ms);
    clock.advance(1ms);
    ASSERT_TRUE(saves.wait_for_count(1));
    // Flushing before the log is read lets a wrongly queued second save arrive, so the size check
    // below is final.
    EXPECT_TRUE(state.flush_on_quit());

    // Held while the vector is read directly. count() and wait_for_count() take the same mutex,
    // which is not recursive, so they must not be called in this scope.
    std::lock_guard lock(saves.mutex);
    ASSERT_EQ(saves.saves.size(), 1u);
    EXPECT_EQ(saves.saves[0].first["minimap"]["radius_m"], 500);
    EXPECT_GE(saves.saves[0].second, fifth + 1200ms);
    EXPECT_EQ(fifth - start, 1200ms);
}

TEST(SettingsWriter, APauseLongerThanTheDelaySavesEachBurst) {
    base::ManualClock clock;
    SaveLog saves(clock);
    store::SettingsState state(store::default_settings(), clock, saves.fn());
    // Both trees are queued before the writer may even look: the send times decide.
    state.tx->send(Json{{"n", 1}});
    // The second tree is sent at 1300 ms, after the first one's deadline at 1200 ms, so it may not
    // replace it. Its own deadline is 2500 ms, which the next advance reaches exactly.
    clock.advance(1300ms);
    state.tx->send(Json{{"n", 2}});
    clock.advance(1200ms);
    ASSERT_TRUE(saves.wait_for_count(2));
    state.flush_on_quit();
    std::lock_guard lock(saves.mutex);
    ASSERT_EQ(saves.saves.size(), 2u);
    EXPECT_EQ(saves.saves[0].first["n"], 1);
    EXPECT_EQ(saves.saves[1].first["n"], 2);
}

TEST(SettingsWriter, QuitFlushesAChangeMadeJustBefore) {
    base::ManualClock clock;  // never advanced: only the flush can save
    SaveLog saves(clock);
    store_test::RecordingEvents events;
    store::SettingsState state(store::default_settings(), clock, saves.fn());
    ASSERT_TRUE(store::apply_settings_patch(state, events, Json{{"language", "en"}}));
    EXPECT_TRUE(state.flush_on_quit());
    std::lock_guard lock(saves.mutex);
    ASSERT_EQ(saves.saves.size(), 1u);
    EXPECT_EQ(saves.saves[0].first["language"], "en");
    // After the quit, changes stay in memory only.
    EXPECT_FALSE(state.tx->send(Json::object()));
}

TEST(SettingsWriter, QuitWaitsAtMostTheLimitForAStuckSave) {
    // The writer outlives the quit here, so what it touches must not live on this stack.
    static base::ManualClock clock;
    // Both flags are held by shared pointers that the save function copies, so they stay valid on
    // the writer thread however this test ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto state = std::make_unique<store::SettingsState>(
        store::default_settings(), clock, [release, returned](const Json&) {
            while (!*release) std::this_thread::sleep_for(1ms);
            *returned = true;
            return base::ok();
        });
    state->tx->send(Json::object());
    // Measured in real time, since the manual clock never moves here. The bound of one second
    // leaves a slow machine plenty of room above the 50 ms limit.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(state->flush_on_quit(50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    *release = true;
    while (!*returned) std::this_thread::sleep_for(1ms);
}

class SettingsWriterFiles : public store_test::TempProfile {};

TEST_F(SettingsWriterFiles, FourThreadsPatchingLeaveTheFinalTree) {
    store_test::RecordingEvents events;
    // No save function is passed, so saves go to the files in the temporary profile.
    auto state = std::make_unique<store::SettingsState>(store::default_settings());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Json patch = Json::object();
                // Each thread has a layer key of its own, which must end at 49; a lost update
                // would show there. All four also write radius_m, whose final value depends on the
                // order they run in, so it is checked only by comparing file and memory.
                patch["layers"][fmt::format("t{}", t)] = i;
                patch["minimap"]["radius_m"] = t * 1000 + i;
                ASSERT_TRUE(store::apply_settings_patch(*state, events, std::move(patch)));
            }
        });
    }
    for (auto& th : threads) th.join();
    // Reading the file makes sense only after the flush reports success; before that the last tree
    // may still be waiting in the writer.
    ASSERT_TRUE(state->flush_on_quit());
    const auto saved = base::parse_json_lenient(store_test::read_text(roaming() / "settings.json"));
    ASSERT_TRUE(saved);
    const Json tree = store::settings_snapshot(*state);
    EXPECT_EQ(*saved, tree);
    for (int t = 0; t < 4; ++t) EXPECT_EQ((*saved)["layers"][fmt::format("t{}", t)], 49);
    EXPECT_EQ(store_test::read_text(shared_hotkeys()), base::to_pretty_json(tree["hotkeys"]));
}

TEST_F(SettingsWriterFiles, KilledDuringSavesNeverLeavesAnUnreadableFile) {
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Json tree = store::default_settings();
            // The child saves without end and leaves this loop only by being killed. If it
            // returned, it would go on running the tests as a second process.
            for (int i = 0;; ++i) {
                tree["minimap"]["radius_m"] = i;
                // The length runs from 0 to 4095 and starts again, so successive files differ in
                // size and a partly written one is likely to fail parsing.
                tree["filler"] = std::string(static_cast<std::size_t>(i % 4096), 'x');
                (void)store::save_settings_file(tree);
            }
        }
        // Waits up to about five seconds for the first save, as a kill before it would leave no
        // file to check. Later rounds find the file of the round before.
        for (int i = 0; i < 500 && !std::filesystem::exists(roaming() / "settings.json"); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // The delay grows with the round, 10, 25, 40, 55 and 70 ms, so that the kill lands at
        // different points of the save.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + 15 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Read only after waitpid has returned: the child is gone by then and cannot change the
        // file any more.
        const std::string text = store_test::read_text(roaming() / "settings.json");
        const auto parsed = base::parse_json_lenient(text);
        ASSERT_TRUE(parsed) << "round " << round << ": " << text.size() << " bytes";
        EXPECT_TRUE((*parsed)["minimap"]["radius_m"].is_number());
    }
}

TEST(CurrentMapSource, ReadsTheBasemapKey) {
    struct Case {
        Json basemap;
        overlay_core::MapSource::Kind kind;
    };
    // Names must match exactly: a capital V already leads to Kestrow, as does a value that is not
    // a text.
    const Case cases[] = {
        {"vornmaps_light", overlay_core::MapSource::VornmapsLight},
        {"vornmaps_dark", overlay_core::MapSource::VornmapsDark},
        {"Kestrow", overlay_core::MapSource::Kestrow},
        {5, overlay_core::MapSource::Kestrow},
        {"Vornmaps_light", overlay_core::MapSource::Kestrow},
    };
    store::SettingsState state(store::default_settings(), base::system_clock(),
                               [](const Json&) { return base::ok(); });
    for (const Case& c : cases) {
        {
            (*state.tree.lock())["map"]["basemap"] = c.basemap;
        }
        EXPECT_EQ(store::current_map_source(state).kind(), c.kind) << c.basemap.dump();
    }
    {
        // Removes the whole section, so the lookup fails one step earlier than with a bad value
        // and must still end at Kestrow.
        state.tree.lock()->erase("map");
    }
    EXPECT_EQ(store::current_map_source(state).kind(), overlay_core::MapSource::Kestrow);
}

}  // namespace
