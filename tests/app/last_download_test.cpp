// A map-data download that began before a page listened: the page that starts listening to its
// progress is told the rows so far and the outcome, as the first-run panel needs when the core
// downloaded on its own at start-up.
#include "app/last_download.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "shell/headless/backend.hpp"

namespace {

using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

base::Json row(const char* file, const char* status) {
    return {{"file", file}, {"index", 0}, {"total", 2}, {"status", status}, {"error", nullptr}};
}

const base::Json kFinishedOk = {{"ok", true}, {"basemapOk", true}, {"poisOk", true}, {"error", nullptr}};

class LastDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::Context context;
        context.permissions = thevorn_overlay_lib::app::app_permissions();
        for (const char* label : {"main", "minimap"}) {
            shell::WindowConfig window;
            window.label = label;
            context.windows.push_back(window);
        }
        auto owned = std::make_unique<HeadlessBackend>();
        backend_ = owned.get();
        app_ = *shell::Builder().build(std::move(context), std::move(owned));
        ASSERT_TRUE(app_->start());
        thevorn_overlay_lib::app::keep_last_download(*app_);
    }

    HeadlessWindow& window(const char* label) { return dynamic_cast<HeadlessWindow&>(*app_->window(label)); }
    void send(const char* name, const base::Json& payload) {
        ASSERT_TRUE(app_->emit(name, payload));
        backend_->run_pending();
    }
    // The page subscribes as the first-run panel does: progress, then the finish.
    void listen(const char* label) {
        int handler = 10;
        for (const char* event : {"fetch://progress", "fetch://finished"}) {
            ASSERT_TRUE(backend_->invoke(*app_, label, "plugin:event|listen", {{"event", event}, {"handler", handler++}}));
        }
        backend_->run_pending();
    }
    std::vector<std::string> told(const char* label) {
        std::vector<std::string> out;
        for (const auto& event : window(label).events) {
            out.push_back(event.name + " " + (event.payload.contains("file") ? event.payload["file"].get<std::string>() + " " +
                                                                                    event.payload["status"].get<std::string>()
                                                                              : event.payload.dump()));
        }
        return out;
    }

    HeadlessBackend* backend_ = nullptr;
    std::shared_ptr<shell::App> app_;
};

TEST_F(LastDownloadTest, APageThatListensLateIsToldTheRowsSoFarThenTheOutcome) {
    send("fetch://progress", row("tiles", "downloading"));
    send("fetch://progress", row("pois", "downloading"));
    send("fetch://progress", row("tiles", "done"));
    EXPECT_TRUE(window("main").events.empty()) << "nobody listened yet";

    // Mid-download: one event per file, where it was first reported, as it stands now.
    listen("main");
    EXPECT_EQ(told("main"), (std::vector<std::string>{"fetch://progress tiles done", "fetch://progress pois downloading"}));
    // From here the page follows the download itself; nothing is told twice.
    send("fetch://progress", row("pois", "error"));
    send("fetch://finished", kFinishedOk);
    EXPECT_EQ(told("main").size(), 4u);
    EXPECT_TRUE(window("minimap").events.empty());

    // A reloaded page, after the end: the shell's own listener of the finish is told nothing
    // old; the panel that follows the download then gets the rows and the outcome, once.
    window("main").events.clear();
    app_->page_loaded("main");
    ASSERT_TRUE(backend_->invoke(*app_, "main", "plugin:event|listen", {{"event", "fetch://finished"}, {"handler", 1}}));
    backend_->run_pending();
    EXPECT_TRUE(window("main").events.empty());
    listen("main");
    EXPECT_EQ(told("main"), (std::vector<std::string>{"fetch://progress tiles done", "fetch://progress pois error",
                                                      "fetch://finished " + kFinishedOk.dump()}));
}

TEST_F(LastDownloadTest, ANewDownloadForgetsTheOldOneAndOnlyProgressListenersAreTold) {
    send("fetch://progress", row("tiles", "done"));
    send("fetch://finished", kFinishedOk);
    send("fetch://progress", row("vornmaps/light.png", "downloading"));

    // The pages that follow only the finish (map, minimap, settings) are told nothing old.
    ASSERT_TRUE(backend_->invoke(*app_, "minimap", "plugin:event|listen", {{"event", "fetch://finished"}, {"handler", 1}}));
    backend_->run_pending();
    EXPECT_TRUE(window("minimap").events.empty());

    listen("main");
    EXPECT_EQ(told("main"), (std::vector<std::string>{"fetch://progress vornmaps/light.png downloading"}));
}

TEST_F(LastDownloadTest, NothingToTellBeforeAnyDownload) {
    listen("main");
    EXPECT_TRUE(window("main").events.empty());
}

}  // namespace
