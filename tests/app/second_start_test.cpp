// A second start of the program, as the first instance sees it: its deep links go out, and the
// main window comes back from wherever the user left it, with the state sent again.
#include <gtest/gtest.h>

#include "../state/state_test_support.hpp"
#include "app/app_config.hpp"
#include "app/position_pipeline.hpp"
#include "app/run.hpp"
#include "shell/headless/backend.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

// Builds a headless app in which the page "main" listens for the three state events. Each test
// puts the window into some state, calls the second-start handler, drains the loop, and then reads
// the window's flags and the events it was sent.
class SecondStart : public state_test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        make_state();
        auto context = app::generated_context(shell::AssetTable(), root() / "local" / "TheVornZandriOverlay");
        auto owned = std::make_unique<HeadlessBackend>();
        // The pointer has to be taken before the move below hands the backend to the application.
        // It may be used only while application_ lives.
        backend_ = owned.get();
        shell::Builder builder;
        builder.plugin_deep_link();
        application_ = *builder.build(std::move(context), std::move(owned));
        app::manage_position_road(*application_, state_);
        ASSERT_TRUE(application_->start());
        // Each listener gets its own handler number: 1 for the trail, 2 for the settings, 3 for
        // the waypoints.
        int handler = 1;
        for (const char* event : {"trail://changed", "settings://changed", "waypoints://changed"}) {
            ASSERT_TRUE(backend_->invoke(*application_, "main", "plugin:event|listen",
                                         {{"event", event}, {"handler", handler++}}));
        }
        // Links are caught on the core's side. The page has no listener for this event, so it does
        // not appear in events_of_main().
        application_->listen("deep-link://new-url", [this](const base::Json& urls) { links_.push_back(urls); });
    }
    void TearDown() override {
        // The application goes first because it was handed state_, which belongs to the base
        // fixture.
        application_.reset();
        StateFixture::TearDown();
    }

    HeadlessWindow& main() { return dynamic_cast<HeadlessWindow&>(*application_->window("main")); }
    std::vector<std::string> events_of_main() {
        std::vector<std::string> names;
        for (const auto& event : main().events) names.push_back(event.name);
        return names;
    }

    HeadlessBackend* backend_ = nullptr;
    std::shared_ptr<shell::App> application_;
    std::vector<base::Json> links_;
};

TEST_F(SecondStart, BringsBackAMinimisedHiddenMainWindowAndSendsTheStateAgain) {
    ASSERT_TRUE(main().hide());
    main().minimized = true;
    main().focused = false;

    // The first argument is the program's own name and does not count as a link, so just the
    // second one reaches links_.
    app::single_instance_handler(*application_, {"thevorn-overlay", "thevornzandri-map://auth?code=1"}, "/");
    backend_->run_pending();

    EXPECT_FALSE(main().is_minimized());
    EXPECT_TRUE(main().is_visible());
    EXPECT_TRUE(main().focused);
    EXPECT_EQ(events_of_main(), (std::vector<std::string>{"trail://changed", "settings://changed", "waypoints://changed"}));
    // Index 1 is the settings event, by the order checked just above.
    EXPECT_EQ(main().events[1].payload, (base::Json{{"trail", {{"enabled", true}}}, {"map", {{"basemap", "kestrow"}}}}));
    ASSERT_EQ(links_.size(), 1u);
    EXPECT_EQ(links_[0], (base::Json{"thevornzandri-map://auth?code=1"}));
}

TEST_F(SecondStart, WithoutLinksStillBringsTheWindowBack) {
    main().minimized = true;
    app::single_instance_handler(*application_, {"thevorn-overlay"}, "/");
    backend_->run_pending();
    EXPECT_FALSE(main().is_minimized());
    EXPECT_EQ(events_of_main().size(), 3u);
    EXPECT_TRUE(links_.empty());
}

}  // namespace
