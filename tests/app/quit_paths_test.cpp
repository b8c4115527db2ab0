// The quit path with the real settings writer, the real waypoint store and real files.
#include "app/quit_paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/boot_log.hpp"
#include "base/json.hpp"
#include "state/app_state.hpp"
#include "store/page_events.hpp"
#include "store/settings_patch.hpp"
#include "store/waypoints.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = thevorn_overlay_lib::app;
namespace store = thevorn_overlay_lib::store;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings patch needs a sink for its page events; this test judges only the files, so all of
// them are dropped.
class SilentEvents final : public store::PageEvents {
public:
    void emit(std::string_view, const base::OrderedJson&) override {}
    void emit(std::string_view, const base::Json&) override {}
    void emit_direct(std::string_view, const base::OrderedJson&) override {}
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
};

class QuitPath : public ::testing::Test {
protected:
    // The process id keeps runs in parallel apart, and the first remove_all clears what an earlier
    // process with the same id left behind. The two variables must be set before a test creates
    // its state, so that its files land under root_, where roaming() looks for them.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("thevorn-quit-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
        ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
        app::reset_boot_log_for_tests({root_ / "startup.log"});
    }
    void TearDown() override {
        // With the error code a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path roaming() const { return root_ / "roaming" / "TheVornZandriOverlay"; }

    fs::path root_;
};

TEST_F(QuitPath, APatchMadeJustBeforeQuittingAndAFailedWaypointSaveReachTheDisk) {
    auto state = thevorn_overlay_lib::state::AppState::create();
    // The waypoint file cannot be replaced while a folder stands in its place.
    fs::create_directories(roaming() / "waypoints.json");
    {
        // The block ends the lock on the list before the quit flush works on the same state from
        // this thread.
        auto list = state->waypoints.lock();
        list->push_back(store::Waypoint::create("camp", 1, 2, 3));
        state->save_waypoints(*list);
    }
    ASSERT_TRUE(state->waypoints_unsaved());
    // With the folder gone the save can succeed, but the waypoint exists only in memory until the
    // flush tries again.
    fs::remove(roaming() / "waypoints.json");

    SilentEvents events;
    ASSERT_TRUE(store::apply_settings_patch(*state->settings, events, base::Json{{"language", "en"}}));
    std::this_thread::sleep_for(100ms);  // well inside the writer's 1.2 s wait
    // Shows that the patch is still waiting in the writer, so the file read below must come from
    // the flush.
    ASSERT_FALSE(fs::exists(roaming() / "settings.json"));

    // After the 100 ms sleep about 1.1 s of the 1.2 s wait remains, so a flush that sat it out
    // would break the 1 s limit below.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(app::flush_state_on_quit(*state));
    // Saved at once, not after the rest of the debounce.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

    auto settings = base::parse_json_lenient(read_all(roaming() / "settings.json"));
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["language"], "en");
    auto waypoints = base::parse_json_lenient(read_all(roaming() / "waypoints.json"));
    ASSERT_TRUE(waypoints);
    ASSERT_EQ((*waypoints)["waypoints"].size(), 1u);
    EXPECT_EQ((*waypoints)["waypoints"][0]["name"], "camp");
    EXPECT_FALSE(state->waypoints_unsaved());
    EXPECT_NE(read_all(root_ / "startup.log").find("] quit: saved settings and waypoints\n"), std::string::npos);

    // Later changes cannot reach a writer that has ended; the quit path stays callable.
    ASSERT_TRUE(store::apply_settings_patch(*state->settings, events, base::Json{{"language", "vi"}}));
    // The second flush still answers true although "vi" is not written: the file keeps "en" from
    // the first one.
    EXPECT_TRUE(app::flush_state_on_quit(*state));
    EXPECT_EQ((*base::parse_json_lenient(read_all(roaming() / "settings.json")))["language"], "en");
}

}  // namespace
