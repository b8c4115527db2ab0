// The commands whose bodies sit with the shell, the platform client and the map data, reached
// through the dispatcher with their decoded arguments.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands_test_support.hpp"
#include "fake_services.hpp"
#include "store/trails.hpp"

namespace {

using namespace commands_test;
using base::Json;

// Holds the fakes through shared pointers and hands the same objects to each table it builds. A
// test can therefore change a fake or read its log after the harness has been made, and the
// commands see the same state.
struct Wired {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<FakeCommunity> platform = std::make_shared<FakeCommunity>();
    Services services() const {
        auto s = base_services();
        s.shell = shell;
        s.community = platform;
        return s;
    }
};

TEST(CommandBodies, GameClientRectIsAnArrayOrNull) {
    Wired w;
    Harness h(w.services());
    EXPECT_EQ(h.sync("minimap_game_client_rect").value(), "null");
    // The first call ran with no rectangle set and gave null. The fake is changed in place, so the
    // second call picks up the new value without a new harness.
    w.shell->rect = std::array<std::int64_t, 4>{10, -20, 1920, 1080};
    EXPECT_EQ(h.sync("minimap_game_client_rect").value(), "[10,-20,1920,1080]");
}

TEST(CommandBodies, SignInExchangeAnnouncesTheNewState) {
    Wired w;
    auto services = w.services();
    // Keeps a handle on the event sink that the harness will use, so the events can be read
    // afterwards.
    auto outlets = services.events;
    Harness h(services);
    // "code" is read before the injected handle.
    EXPECT_EQ(h.sync("corvanth_exchange_code").error(), missing("code", "corvanth_exchange_code"));
    EXPECT_TRUE(outlets->events.empty());
    EXPECT_EQ(h.sync("corvanth_exchange_code", {{"code", "abc"}}).value(), R"({"loggedIn":true})");
    EXPECT_EQ(h.sync("corvanth_logout").value(), "null");
    EXPECT_EQ(outlets->events, (std::vector<std::pair<std::string, std::string>>{
                                   {"auth://changed", R"({"loggedIn":true})"},
                                   {"auth://changed", R"({"loggedIn":false})"}}));
}

TEST(CommandBodies, ShellOperationsReceiveTheirArguments) {
    Wired w;
    Harness h(w.services());
    EXPECT_EQ(h.sync("banner_set_interactive", {{"on", true}}).value(), "null");
    EXPECT_EQ(h.sync("hud_set_edit", {{"on", false}}).value(), "null");
    EXPECT_EQ(h.sync("open_main_tab", {{"tab", "dino"}}).value(), "null");
    EXPECT_EQ(h.sync("toggle_minimap_expand").value(), "true");
    EXPECT_EQ(h.sync("check_hotkey_available", {{"spec", "mouse4"}}).value(), "true");
    EXPECT_EQ(h.sync("minimap_move_to", {{"leftPct", 2}, {"topPct", 0}}).error(),
              "La posición del minimapa no es válida.");
    // Three entries for six calls: the toggle, the hotkey check and the refused move leave nothing
    // in this log. Each switch is logged with its decoded value, so an argument that was swapped
    // or lost would show.
    EXPECT_EQ(w.shell->log.entries(), (std::vector<std::string>{"banner on", "hud off", "tab dino"}));
}

TEST(CommandBodies, TrailsFolderIsCreatedBeforeItIsOpened) {
    // Declared first so that the temporary data directories exist before any command runs and are
    // removed after the harness is gone.
    TempDataDirs dirs;
    Wired w;
    Harness h(w.services());
    EXPECT_EQ(h.sync("open_trails_folder").value(), "null");
    // The size is asserted before the first entry is used, since indexing an empty list is
    // undefined.
    ASSERT_EQ(w.shell->opened.size(), 1U);
    EXPECT_TRUE(std::filesystem::is_directory(w.shell->opened[0]));
    EXPECT_EQ(std::filesystem::path(w.shell->opened[0]), thevorn_overlay_lib::store::trail_dir());
}

TEST(CommandBodies, BasemapSwitchPatchesThenResendsTheState) {
    Wired w;
    auto services = w.services();
    auto outlets = services.events;
    Harness h(services);
    // The name is matched exactly, with no trimming and no case folding, and the error repeats it
    // as it came, hence the two spaces. A refused name must send no event.
    EXPECT_EQ(h.call("set_basemap_source", {{"source", " Kestrow"}}).error(), "unknown basemap source  Kestrow");
    EXPECT_TRUE(outlets->events.empty());
    EXPECT_EQ(h.call("set_basemap_source", {{"source", "kestrow"}}).value(), "null");
    // The patch's one "settings://changed" first; then the re-send, which with no position yet
    // starts with the trail.
    EXPECT_EQ(outlets->names(), (std::vector<std::string>{"settings://changed", "trail://changed",
                                                           "settings://changed", "waypoints://changed",
                                                           "dino://update"}));
    EXPECT_EQ(h.sync("get_settings").value(), R"({"map":{"basemap":"kestrow"}})");
}

TEST(CommandBodies, CoordinatesResolveOnTheSelectedBasemap) {
    auto services = base_services();
    // In the "us" format the comma groups thousands and the point marks decimals, so "1,000.5"
    // below reads as 1000.5. Text without numbers answers null rather than an error.
    services.state = make_state(Json{{"number_format", "us"}});
    Harness h(services);
    EXPECT_EQ(h.sync("resolve_coordinates", {{"text", "no numbers here"}}).value(), "null");
    // Answers arrive as JSON text, so this one is parsed back before its fields are compared.
    const auto resolved = base::parse_json_lenient(h.sync("resolve_coordinates", {{"text", "1,000.5 -2000 30"}}).value());
    ASSERT_TRUE(resolved);
    EXPECT_EQ((*resolved)["xCm"], 1000.5);
    EXPECT_EQ((*resolved)["yCm"], -2000.0);
    // px 0, py 0 is the calibration's minimum corner, in centimetres.
    EXPECT_EQ(h.sync("maproom_px_to_world", {{"px", 0}, {"py", 0}}).value(), "[-607000.0,-505000.0]");
}

}  // namespace
