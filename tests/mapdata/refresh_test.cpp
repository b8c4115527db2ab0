/*
 * Runs whole map-data refreshes against a fake site server on this machine and checks the events,
 * files and end flags that come out. The fixture starts the fake, exports its origins and fills a
 * FetchContext, which the tests pass to refresh_map_data on their own thread or to
 * fetch_data_thread. The refresh reports to context_.events while tests read events_, so a fresh
 * record needs both to be replaced. The cases go from a first run and repeats to faults on single
 * files, no network, a client that cannot be built, overlapping requests and a sink that throws;
 * the last one calls download_file directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/time.hpp"
#include "map_sites_fake.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata/imagery.hpp"
#include "mapdata_test_support.hpp"
#include "png_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace thevorn_overlay_lib::mapdata;
using mapdata_test::fixture;
using mapdata_test::read_text;
using mapdata_test::write_text;
using thevorn_fakes::Fault;
using thevorn_fakes::MapSitesFake;

class RefreshTest : public mapdata_test::DataDirTest {
protected:
    void SetUp() override {
        // The base clears the site overrides, so it runs before the fake exports its origins.
        DataDirTest::SetUp();
        fake_.load_default_content();
        ASSERT_TRUE(fake_.start());
        fake_.export_origins();
        events_ = std::make_shared<mapdata_test::RecordingEvents>();
        context_.events = events_;
        context_.timeout = std::chrono::seconds(10);
    }
    void TearDown() override {
        // Held responses are let go before the stop, so no request is still waiting on the fake
        // when it shuts down.
        fake_.release_all();
        fake_.stop();
        DataDirTest::TearDown();
    }

    // Searches the whole local data folder, which has to exist: the iterator throws on a missing
    // one.
    std::vector<std::string> tmp_files() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(local())) {
            if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
        }
        return found;
    }

    MapSitesFake fake_;
    // The recorder behind context_.events, kept with its concrete type so that tests can read what
    // it holds.
    std::shared_ptr<mapdata_test::RecordingEvents> events_;
    FetchContext context_;
};

// The exact order of a first run. The index counts from zero, so the last of the six files shows
// 5/6, and the water image is counted apart as 0/1. Each file ends before the next one starts.
const std::vector<std::string> kFirstRefresh = {
    "progress minimap.webp 0/6 downloading",
    "progress minimap.webp 0/6 done",
    "progress fullmap.webp 1/6 downloading",
    "progress fullmap.webp 1/6 done",
    "progress map-data.js 2/6 downloading",
    "progress map-data.js 2/6 done",
    "progress map-ai-spawn-zones.js 3/6 downloading",
    "progress map-ai-spawn-zones.js 3/6 done",
    "progress data_1.txt 4/6 downloading",
    "progress data_1.txt 4/6 done",
    "progress dat.txt 5/6 downloading",
    "progress dat.txt 5/6 done",
    "progress vornmaps/freshwater.png 0/1 downloading",
    "progress vornmaps/freshwater.png 0/1 done",
    "finished ok=1 basemap=1 pois=1",
};

TEST_F(RefreshTest, FirstRefreshReportsEveryFileAndBuildsTheCache) {
    const auto result = refresh_map_data(context_, false);
    ASSERT_TRUE(result.has_value());
    // The fields are ok, basemap_ok, pois_ok and error, in that order.
    EXPECT_EQ(*result, (FetchFinished{true, true, true, std::nullopt}));
    EXPECT_EQ(events_->lines(), kFirstRefresh);
    // Comparing the dumped text also pins the key order, and that an absent error is written as
    // null and not left out.
    EXPECT_EQ(to_json(events_->finished_events().front()).dump(),
              R"({"ok":true,"basemapOk":true,"poisOk":true,"error":null})");
    EXPECT_EQ(to_json(events_->progress_events().front()).dump(),
              R"({"file":"minimap.webp","index":0,"total":6,"status":"downloading","error":null})");

    // The fake serves the golden inputs, so the cache is the golden document.
    EXPECT_EQ(read_text(local() / "pois_gateway.json"), fixture("golden/pois_gateway.json"));
    // The tile is stored byte for byte as served: the fake sends PNG data even though the file
    // name ends in webp.
    EXPECT_EQ(read_text(local() / "basemap" / "minimap.webp"), thevorn_fakes::encode_grey_png(64, 64, 40));
    EXPECT_TRUE(fs::exists(cache() / "dat.txt"));
    EXPECT_TRUE(fs::exists(imagery() / "freshwater.png"));
    EXPECT_TRUE(tmp_files().empty());

    for (const auto& request : fake_.requests()) {
        EXPECT_EQ(request.headers.at("user-agent"), "thevorn-overlay/2.0 (personal use; contact via github)");
        EXPECT_NE(request.headers.at("accept-encoding").find("gzip"), std::string::npos);
    }
}

TEST_F(RefreshTest, WithoutForceTilesAreSkippedAndCacheFilesFetchedAgain) {
    ASSERT_TRUE(refresh_map_data(context_, false).has_value());
    // A first refresh fetches only the water image. The light image is put in place here, because
    // the refreshes below list it once a copy exists; no dark copy is made, so dark stays out of
    // them.
    ASSERT_TRUE(download_basemap(make_fetch_client(context_).value(), ImageryVariant::Light, false).has_value());
    fake_.clear_requests();
    events_ = std::make_shared<mapdata_test::RecordingEvents>();
    context_.events = events_;

    ASSERT_TRUE(refresh_map_data(context_, false).has_value());
    // Skipped files cause no request at all, while the data file is asked for again even without
    // force.
    EXPECT_EQ(fake_.request_count(thevorn_fakes::tile_path(1)), 0u);
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kMapDataPath), 1u);
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kLightPath), 0u);
    EXPECT_EQ(events_->lines(), (std::vector<std::string>{
                                    "progress minimap.webp 0/6 downloading", "progress minimap.webp 0/6 skipped",
                                    "progress fullmap.webp 1/6 downloading", "progress fullmap.webp 1/6 skipped",
                                    "progress map-data.js 2/6 downloading", "progress map-data.js 2/6 done",
                                    "progress map-ai-spawn-zones.js 3/6 downloading",
                                    "progress map-ai-spawn-zones.js 3/6 done",
                                    "progress data_1.txt 4/6 downloading", "progress data_1.txt 4/6 done",
                                    "progress dat.txt 5/6 downloading", "progress dat.txt 5/6 done",
                                    "progress vornmaps/freshwater.png 0/1 downloading",
                                    "progress vornmaps/freshwater.png 0/1 skipped",
                                    "progress vornmaps/light.png 0/1 downloading",
                                    "progress vornmaps/light.png 0/1 skipped", "finished ok=1 basemap=1 pois=1"}));

    // Forced: tiles and water fetched again, the light image revalidated (304), dark not fetched.
    fake_.clear_requests();
    ASSERT_TRUE(refresh_map_data(context_, true).has_value());
    EXPECT_EQ(fake_.request_count(thevorn_fakes::tile_path(1)), 1u);
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kWaterPath), 1u);
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kDarkPath), 0u);
    // Kept in one local, so that begin, end and the iterator found all belong to the same list.
    const auto requests = fake_.requests();
    const auto light = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.path == thevorn_fakes::kLightPath; });
    ASSERT_NE(light, requests.end());
    // The entity tag from the first light download goes back to the server with its quotes.
    EXPECT_EQ(light->headers.at("if-none-match"), "\"light-v1\"");
    // An unchanged image is reported as skipped, the same word as for a file left alone without
    // force. The last line is the end event, so size - 2 is the light image.
    EXPECT_EQ(events_->lines().at(events_->lines().size() - 2), "progress vornmaps/light.png 0/1 skipped");
}

TEST_F(RefreshTest, EachFaultLeavesNoPartialFileAndTheRightFlags) {
    // This timeout is what ends the Hold case, as the held responses are released only after the
    // refresh has returned.
    context_.timeout = std::chrono::milliseconds(1500);
    // The limit is 1 MiB, 1048576 bytes, and the oversize body is 2 MiB, so the expected message
    // names the limit and not the body size.
    context_.max_body_bytes = 1024 * 1024;
    fake_.set_oversize_bytes(2 * 1024 * 1024);
    struct Case {
        Fault fault;
        const char* error_part;
    };
    // The texts are fragments to be found inside the message. The first stops right before the
    // port, and both size cases expect the same limit error.
    const Case cases[] = {
        {Fault::NotFound, "HTTP status client error (404 Not Found) for url (http://127.0.0.1:"},
        {Fault::ServerError, "HTTP status server error (500 Internal Server Error)"},
        {Fault::CutMidBody, "error reading response body"},
        {Fault::ShortBody, "error reading response body"},
        {Fault::Oversize, "exceeds 1048576 bytes"},
        {Fault::GzipBomb, "exceeds 1048576 bytes"},
        {Fault::Hold, "error"},
    };
    // A tile with an earlier copy keeps the basemap usable; a cache file without one stops the parse.
    write_text(local() / "basemap" / "fullmap.webp", "earlier tile");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // With the cache emptied, no earlier data_1.txt can stand in for the failed one. The
        // basemap folder is left alone, so the earlier tile stays through all cases.
        fs::remove_all(cache());
        fake_.clear_faults();
        fake_.set_fault(thevorn_fakes::data1_path(), c.fault);
        // This is the tile that the events call fullmap.webp.
        fake_.set_fault(thevorn_fakes::tile_path(3), c.fault);
        // A new record for each case, so that the error count below covers one refresh only.
        events_ = std::make_shared<mapdata_test::RecordingEvents>();
        context_.events = events_;

        const auto result = refresh_map_data(context_, true);
        // Lets go of the request that the Hold case still keeps waiting, before the next case sets
        // its own fault.
        fake_.release_all();
        ASSERT_TRUE(result.has_value());
        // The old tile keeps basemap_ok; the missing data_1.txt costs pois_ok and with it ok.
        // Failures of single files are told in progress events, so the end event has no error of
        // its own.
        EXPECT_EQ(*result, (FetchFinished{false, true, false, std::nullopt}));
        EXPECT_FALSE(fs::exists(cache() / "data_1.txt"));
        EXPECT_EQ(read_text(local() / "basemap" / "fullmap.webp"), "earlier tile");
        EXPECT_TRUE(tmp_files().empty());
        int errors = 0;
        for (const auto& p : events_->progress_events()) {
            if (p.status != "error") continue;
            ++errors;
            EXPECT_TRUE(p.file == "data_1.txt" || p.file == "fullmap.webp") << p.file;
            EXPECT_NE(p.error.value_or("").find(c.error_part), std::string::npos) << p.error.value_or("");
        }
        // One error for each of the two faulted files, so a fault does not keep the other files
        // from being fetched.
        EXPECT_EQ(errors, 2);
    }
}

TEST_F(RefreshTest, WithoutNetworkFirstRunFailsAndLaterRunParsesEarlierFiles) {
    // Run while the fake still answers, so that the second refresh has earlier files to fall back
    // on.
    ASSERT_TRUE(refresh_map_data(context_, false).has_value());
    fake_.stop();
    events_ = std::make_shared<mapdata_test::RecordingEvents>();
    context_.events = events_;
    mapdata_test::LogCapture log;
    // With an earlier copy of each file, failed fetches do not lower the flags; the result looks
    // like that of a good run, and the log tells the difference.
    EXPECT_EQ(refresh_map_data(context_, false).value(), (FetchFinished{true, true, true, std::nullopt}));
    EXPECT_TRUE(log.has("warning", "fetch map-data.js failed: error sending request for url"));

    // Without the earlier copies the same lack of network costs all three flags.
    fs::remove_all(local());
    events_ = std::make_shared<mapdata_test::RecordingEvents>();
    context_.events = events_;
    EXPECT_EQ(refresh_map_data(context_, false).value(), (FetchFinished{false, false, false, std::nullopt}));
    int errors = 0;
    for (const auto& p : events_->progress_events()) errors += p.status == "error";
    // Six map files and the water image make 6 + 1 = 7. No light or dark copy exists, so neither
    // is tried.
    EXPECT_EQ(errors, 7);
    EXPECT_FALSE(fs::exists(local() / "pois_gateway.json"));
}

TEST_F(RefreshTest, AFailedClientStillEndsTheRefreshWithItsError) {
    ::setenv("THEVORN_MAP_DATA_URL", "http://example.com", 1);
    const auto result = refresh_map_data(context_, false);
    // The refresh returns a value even here: an empty optional means that another run was going
    // on, not that this one failed.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok || result->basemap_ok || result->pois_ok);
    EXPECT_NE(result->error.value_or("").find("THEVORN_MAP_DATA_URL"), std::string::npos);
    ::unsetenv("THEVORN_MAP_DATA_URL");

    context_.timeout = std::chrono::milliseconds(0);  // the client refuses to be built
    ASSERT_TRUE(refresh_map_data(context_, false).has_value());
    // Each failed refresh adds just its end event. No progress line comes before it, as the client
    // is built before the first file is announced.
    EXPECT_EQ(events_->lines(), (std::vector<std::string>{"finished ok=0 basemap=0 pois=0 error",
                                                          "finished ok=0 basemap=0 pois=0 error"}));
    EXPECT_EQ(fake_.requests().size(), 0u);
}

TEST_F(RefreshTest, RequestsDuringARefreshFoldIntoOneRerunAndOneEndEvent) {
    // Holds the first run on a tile, so that the calls below arrive while it is still going.
    fake_.set_fault(thevorn_fakes::tile_path(1), Fault::Hold);
    fetch_data_thread(context_, false);
    // Once the held request has arrived the run is surely under way, and it cannot end before
    // release_all.
    ASSERT_TRUE(fake_.wait_for_requests(thevorn_fakes::tile_path(1), 1));
    fetch_data_thread(context_, true);
    fetch_data_thread(context_, false);
    EXPECT_FALSE(refresh_map_data(context_, false).has_value());  // answers at once, starts nothing
    // Faults go before the release, or the re-run would be held on the same tile.
    fake_.clear_faults();
    fake_.release_all();

    ASSERT_TRUE(events_->wait_finished(1));
    // The folded request was forced, so the re-run fetched the tiles that the first run wrote.
    EXPECT_EQ(fake_.request_count(thevorn_fakes::tile_path(1)), 2u);
    // The calls made meanwhile gave one re-run together: 1 fetch by the first run and 1 by the
    // re-run.
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kMapDataPath), 2u);
    // Idle again: a new refresh runs on this thread, and only now a second end event comes.
    ASSERT_TRUE(refresh_map_data(context_, false).has_value());
    // One end event for the first run and its re-run together, one for the refresh just made.
    EXPECT_EQ(events_->finished_events().size(), 2u);
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kMapDataPath), 3u);
}

// Passes every event on and throws once, after the chosen file's "done", as a broken sink would.
class ThrowingEvents final : public thevorn_overlay_lib::store::PageEvents {
public:
    ThrowingEvents(std::shared_ptr<mapdata_test::RecordingEvents> inner, std::string file)
        : inner_(std::move(inner)), file_(std::move(file)) {}
    void emit(std::string_view name, const base::OrderedJson& payload) override { emit_direct(name, payload); }
    // Passed on without the check, so only a payload in the ordered form can set off the throw.
    void emit(std::string_view name, const base::Json& payload) override { inner_->emit(name, payload); }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override {
        // Recorded before the throw, so the "done" line is in the list even though this call does
        // not return normally.
        inner_->emit_direct(name, payload);
        if (!thrown_ && name == kProgressEvent && payload["file"] == file_ && payload["status"] == "done") {
            // Set before the throw, since nothing after it runs. The end event and later refreshes
            // then pass through unharmed.
            thrown_ = true;
            throw std::runtime_error("event sink broke");
        }
    }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}

private:
    std::shared_ptr<mapdata_test::RecordingEvents> inner_;
    std::string file_;
    bool thrown_ = false;
};

TEST_F(RefreshTest, ARefreshThatThrowsEndsOnceAndLeavesTheGateOpen) {
    // The exception's text becomes the error of the end event, and basemap_ok is false although
    // both tiles were already done by then.
    const FetchFinished broken{false, false, false, std::string("event sink broke")};
    // Both entry points are tried. On the worker thread the exception must be caught inside,
    // because one that leaves a thread's function ends the process.
    for (const bool on_thread : {false, true}) {
        SCOPED_TRACE(on_thread ? "fetch_data thread" : "calling thread");
        events_ = std::make_shared<mapdata_test::RecordingEvents>();
        context_.events = std::make_shared<ThrowingEvents>(events_, "map-data.js");
        if (on_thread) {
            fetch_data_thread(context_, false);
            ASSERT_TRUE(events_->wait_finished(1));
        } else {
            const auto result = refresh_map_data(context_, false);
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, broken);
        }
        const auto lines = events_->lines();
        ASSERT_GE(lines.size(), 2u);
        // The end event directly follows the line that threw, so the files after map-data.js were
        // not begun.
        EXPECT_EQ(lines[lines.size() - 2], "progress map-data.js 2/6 done");
        EXPECT_EQ(lines.back(), "finished ok=0 basemap=0 pois=0 error");
        EXPECT_EQ(events_->finished_events(), std::vector<FetchFinished>{broken});

        // Open again: the next refresh runs on this thread and ends normally.
        context_.events = events_;
        // A gate still held would give an empty optional here. In the thread case it therefore has
        // to be free by the time the end event has been heard.
        const auto next = refresh_map_data(context_, true);
        ASSERT_TRUE(next.has_value());
        EXPECT_TRUE(next->ok);
        // The broken end event and the normal one, both in this round's own record.
        EXPECT_EQ(events_->finished_events().size(), 2u);
    }
}

TEST_F(RefreshTest, DownloadFileSkipsOrOverwritesAndKeepsOldContentOnError) {
    const auto client = make_fetch_client(context_).value();
    const fs::path dest = cache() / "dat.txt";
    const std::string url = fake_.origin() + thevorn_fakes::kDatPath;
    write_text(dest, "old");
    // The value tells whether a download took place: false means that the existing file was left
    // alone, here without any request.
    EXPECT_EQ(download_file(client, url, dest, false).value(), false);
    EXPECT_EQ(fake_.requests().size(), 0u);
    EXPECT_EQ(download_file(client, url, dest, true).value(), true);
    EXPECT_EQ(read_text(dest), "dat\t1\n");

    write_text(dest, "old");
    fake_.set_fault(thevorn_fakes::kDatPath, Fault::NotFound);
    const auto failed = download_file(client, url, dest, true);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "HTTP status client error (404 Not Found) for url (" + url + ")");
    EXPECT_EQ(read_text(dest), "old");

    // A file error reaches the progress event without the path (it holds the home folder).
    fake_.clear_faults();
    fs::remove(dest);
    // A folder with content takes the place of the file, so the file step fails while the server
    // answers normally.
    fs::create_directories(dest / "in the way");
    const auto blocked = download_file(client, url, dest, true);
    ASSERT_FALSE(blocked.has_value());
    // 21 is EISDIR on Linux; the message has the system's text and number and nothing else.
    EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
}

}  // namespace
