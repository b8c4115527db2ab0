/*
 * Runs the basemap and freshwater downloads against a loopback site and checks what they leave on
 * disk, send over the wire and report as events. The fixture gives each test a data folder, a
 * running fake and a recorder for events. Tests prepare the image or meta.json, set the fake's
 * answer, call the download and compare files and requests. The boolean passed to a download
 * decides whether an image already on disk is asked for again, so most failure cases pass true.
 */
#include "mapdata/imagery.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/time.hpp"
#include "map_sites_fake.hpp"
#include "mapdata/downloads.hpp"
#include "mapdata_test_support.hpp"
#include "png_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace thevorn_overlay_lib::mapdata;
using mapdata_test::read_text;
using mapdata_test::write_text;
using thevorn_fakes::Fault;
using thevorn_fakes::MapSitesFake;

class ImageryTest : public mapdata_test::DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        fake_.load_default_content();
        ASSERT_TRUE(fake_.start());
        fake_.export_origins();
        events_ = std::make_shared<mapdata_test::RecordingEvents>();
        context_.events = events_;
        context_.timeout = std::chrono::seconds(10);
    }
    // Answers still held are released before the server stops, so that a held request cannot keep
    // it waiting.
    void TearDown() override {
        fake_.release_all();
        fake_.stop();
        DataDirTest::TearDown();
    }
    base::http::Client client() const { return make_fetch_client(context_).value(); }
    // Text that does not parse becomes null, so a damaged file shows up as a failed comparison and
    // not as an exception.
    base::Json meta() const { return base::parse_json_lenient(read_text(basemap_meta_path())).value_or(nullptr); }
    std::string today() const { return date_text(base::system_clock().wall_now()); }

    MapSitesFake fake_;
    std::shared_ptr<mapdata_test::RecordingEvents> events_;
    FetchContext context_;
};

TEST_F(ImageryTest, RefusedBodiesReplaceNothing) {
    const std::string size_text = " (want 2500x2500) — upstream re-export would need a new calibration";
    struct Case {
        std::string body;
        std::string error;
    };
    // One row too few, a wrong size both ways, JPEG opening bytes under a PNG content type, and a
    // PNG cut to 23 bytes. Width and height end at byte 24 of a PNG, so the last one lacks a
    // single byte of its size. The explicit length 20 keeps the zero bytes inside the literal.
    const Case cases[] = {
        {thevorn_fakes::encode_grey_png(2500, 2499), "unexpected image size 2500x2499" + size_text},
        {thevorn_fakes::encode_grey_png(2048, 2048), "unexpected image size 2048x2048" + size_text},
        {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) + std::string(100, 'j'),
         "response is not a PNG"},
        {thevorn_fakes::encode_grey_png(2500, 2500).substr(0, 23), "response is not a PNG"},
    };
    write_text(imagery() / "light.png", "old image");
    write_text(basemap_meta_path(), R"({"light": {"etag": "\"old\"", "fetched": "2020-01-01"}})");
    for (const auto& c : cases) {
        // The answer carries a new tag, so storing it before the body has been checked would show
        // in meta.json.
        fake_.put(thevorn_fakes::kLightPath, {c.body, "image/png", "\"new\""});
        const auto outcome = download_basemap(client(), ImageryVariant::Light, true);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(read_text(imagery() / "light.png"), "old image");
        EXPECT_EQ(meta()["light"]["etag"], "\"old\"");
        EXPECT_FALSE(fs::exists(imagery() / "light.png.tmp"));
    }
}

TEST_F(ImageryTest, RevalidationSendsTheStoredTagAndKeepsEverythingOn304) {
    ASSERT_EQ(download_basemap(client(), ImageryVariant::Light, false).value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(meta(), (base::Json{{"light", {{"etag", "\"light-v1\""}, {"fetched", today()}}}}));
    EXPECT_EQ(fake_.requests().front().headers.count("if-none-match"), 0u);
    const std::string meta_before = read_text(basemap_meta_path());

    EXPECT_EQ(download_basemap(client(), ImageryVariant::Light, false).value(), ImageryOutcome::AlreadyPresent);
    // The count is still 1: with the image present and no revalidation asked for, the site is not
    // contacted.
    EXPECT_EQ(fake_.requests().size(), 1u);

    EXPECT_EQ(download_basemap(client(), ImageryVariant::Light, true).value(), ImageryOutcome::NotModified);
    EXPECT_EQ(fake_.requests().back().headers.at("if-none-match"), "\"light-v1\"");
    // Comparing the whole text shows that a 304 leaves the "fetched" date alone too.
    EXPECT_EQ(read_text(basemap_meta_path()), meta_before);

    // The dark variant joins the document; the light entry stays as it was.
    ASSERT_EQ(download_basemap(client(), ImageryVariant::Dark, false).value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(meta()["light"], (base::Json{{"etag", "\"light-v1\""}, {"fetched", today()}}));
    EXPECT_EQ(meta()["dark"]["etag"], "\"dark-v1\"");
}

TEST_F(ImageryTest, TagsThatAreNotPlainTextAreNeitherSentNorStored) {
    // Absent image: never a revalidation, whatever meta.json holds.
    write_text(basemap_meta_path(), R"({"light": {"etag": "\"light-v1\""}, "other": [1]})");
    // The stored tag equals the one the site serves, so sending it would bring a 304 with no image
    // to keep. The unrelated "other" entry has to survive the update.
    ASSERT_EQ(download_basemap(client(), ImageryVariant::Light, false).value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(fake_.requests().back().headers.count("if-none-match"), 0u);
    EXPECT_EQ(meta()["other"], base::Json::array({1}));

    // A stored tag with a control byte is not sent back.
    write_text(basemap_meta_path(), "{\"light\": {\"etag\": \"\\\"a\\u0001b\\\"\"}}");
    // The image now exists and revalidation is asked for, so the tag's content is the one reason
    // left for sending no header.
    ASSERT_EQ(download_basemap(client(), ImageryVariant::Light, true).value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(fake_.requests().back().headers.count("if-none-match"), 0u);

    // A received tag with a byte above 126 is stored as null; a broken meta.json counts as empty.
    fake_.put(thevorn_fakes::kDarkPath, {thevorn_fakes::cached_grey_png(2500, 2500), "image/png", "\"d\xC3\xA9\""});
    write_text(basemap_meta_path(), "not json");
    ASSERT_EQ(download_basemap(client(), ImageryVariant::Dark, false).value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(meta(), (base::Json{{"dark", {{"etag", nullptr}, {"fetched", today()}}}}));

    fake_.remove(thevorn_fakes::kDarkPath);
    // Without a tag in the answer, null is stored as well. "[1, 2]" parses but is not an object,
    // and it also counts as empty.
    fake_.put(thevorn_fakes::kDarkPath, {thevorn_fakes::cached_grey_png(2500, 2500), "image/png", std::nullopt});
    write_text(basemap_meta_path(), "[1, 2]");
    ASSERT_EQ(download_basemap(client(), ImageryVariant::Dark, true).value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(meta(), (base::Json{{"dark", {{"etag", nullptr}, {"fetched", today()}}}}));
}

TEST_F(ImageryTest, AFailedRenameLeavesTheTemporaryFile) {
    // A folder with something in it takes the image's name, so the download itself succeeds and
    // the final rename over it fails.
    fs::create_directories(imagery() / "light.png" / "blocker");
    const auto outcome = download_basemap(client(), ImageryVariant::Light, true);
    ASSERT_FALSE(outcome.has_value());
    // The text reaches the pages: the system's error only, never the path with the home folder.
    EXPECT_EQ(outcome.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(imagery() / "light.png.tmp"));
    EXPECT_TRUE(fs::is_directory(imagery() / "light.png"));
}

TEST_F(ImageryTest, OneDownloadPerImageAtATime) {
    fake_.set_fault(thevorn_fakes::kLightPath, Fault::Hold);
    auto first = std::async(std::launch::async, [&] { return download_basemap(client(), ImageryVariant::Light, false); });
    // The first download must have reached the site before the second starts; otherwise either of
    // them could be the one that fetches.
    ASSERT_TRUE(fake_.wait_for_requests(thevorn_fakes::kLightPath, 1));
    auto second = std::async(std::launch::async, [&] { return download_basemap(client(), ImageryVariant::Light, false); });
    // Faults go first, so that a second request, if one were wrongly made, would be answered and
    // counted and not left hanging. Whether the second call starts before or after the release, it
    // has to find the image present.
    fake_.clear_faults();
    fake_.release_all();
    EXPECT_EQ(first.get().value(), ImageryOutcome::Downloaded);
    EXPECT_EQ(second.get().value(), ImageryOutcome::AlreadyPresent);
    EXPECT_EQ(fake_.request_count(thevorn_fakes::kLightPath), 1u);
}

TEST_F(ImageryTest, ProgressWrapperReportsOneFileOfOne) {
    EXPECT_TRUE(download_with_progress(context_, ImageryVariant::Dark, false).has_value());
    // The same image again: the previous call left it on disk, so this one succeeds and reports
    // "skipped".
    EXPECT_TRUE(download_variant_task(context_, ImageryVariant::Dark).has_value());
    fake_.set_fault(thevorn_fakes::kLightPath, Fault::ServerError);
    // Capturing begins before the failing call, since its warning is what is checked.
    mapdata_test::LogCapture log;
    const auto failed = download_with_progress(context_, ImageryVariant::Light, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(log.has("warning", "fetch vornmaps/light.png failed: HTTP status server error (500"));
    // The count stays at 0/1 even on "done"; the state word tells how the file ended.
    EXPECT_EQ(events_->lines(), (std::vector<std::string>{
                                    "progress vornmaps/dark.png 0/1 downloading", "progress vornmaps/dark.png 0/1 done",
                                    "progress vornmaps/dark.png 0/1 downloading", "progress vornmaps/dark.png 0/1 skipped",
                                    "progress vornmaps/light.png 0/1 downloading", "progress vornmaps/light.png 0/1 error !"}));
    EXPECT_EQ(events_->progress_events().back().error, failed.error());
}

TEST_F(ImageryTest, WaterTopUpRunsOnlyBesideACacheAndEndsLikeARefresh) {
    EXPECT_FALSE(start_freshwater_top_up(context_));  // no POI cache yet
    write_text(local() / "pois_gateway.json", "{}");
    ASSERT_TRUE(start_freshwater_top_up(context_));
    // The top-up goes on after start_freshwater_top_up() returns, so the finished event has to
    // arrive before the events and the image are checked.
    ASSERT_TRUE(events_->wait_finished(1));
    EXPECT_EQ(events_->lines(), (std::vector<std::string>{"finished ok=1 basemap=1 pois=1"}));
    EXPECT_TRUE(fs::exists(imagery() / "freshwater.png"));
    EXPECT_FALSE(start_freshwater_top_up(context_));  // already there

    fs::remove(imagery() / "freshwater.png");
    fake_.set_fault(thevorn_fakes::kWaterPath, Fault::NotFound);
    mapdata_test::LogCapture log;
    // Called directly, so it has ended when the log is read. A missing water image is a note at
    // info level, and the event count stays at 1 because a failed top-up sends no finished event.
    freshwater_top_up(context_);
    EXPECT_TRUE(log.has("info", "vornmaps freshwater top-up skipped: HTTP status client error (404 Not Found)"));
    EXPECT_EQ(events_->lines().size(), 1u);
}

}  // namespace
