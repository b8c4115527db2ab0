// The viewer's files on disk against the fake: the URL check, progress every 256 KiB and at the
// end, a missing length, failures that leave neither file nor ".part", a cached path answered
// without a request, one download for two requests at once, and the cap on an endless body.
#include "vornpilot/skin_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "base/files.hpp"
#include "tracking_fake.hpp"
#include "viewer_standins.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace thevorn_overlay_lib::vornpilot;
namespace fs = std::filesystem;
using thevorn_fakes::TrackingFake;
using thevorn_fakes::TrackingFault;

TEST(CdnUrl, AcceptedAndRefused) {
    const std::string origin = "https://vornpilot.example";
    const fs::path root = "/cache/skinviewer";
    // The trailing slash belongs to the prefix, which is why "/cdn/skinviewerx/a.glb" is refused
    // even though it begins with the same letters.
    const std::string prefix = origin + "/cdn/skinviewer/";
    struct Case {
        std::string url;
        const char* path;  // empty: "invalid-url"
    };
    // What follows the prefix is used as the path without decoding, so "%2e%2e" names an ordinary
    // folder and "?v=2" stays in the file name, which caches another version separately. Empty,
    // "." and ".." segments, backslashes, colons and control characters are refused. The NUL case
    // needs the explicit length 3, since a plain literal would end at "a". The host is compared by
    // exact case, so "VORNPILOT" does not match.
    const Case cases[] = {
        {prefix + "Deino/Deinosuchus.glb", "/cache/skinviewer/Deino/Deinosuchus.glb"},
        {prefix + "shared/T_Detail.png?v=2", "/cache/skinviewer/shared/T_Detail.png?v=2"},
        {prefix + "a/b/c/d.webp", "/cache/skinviewer/a/b/c/d.webp"},
        {prefix + "%2e%2e/x", "/cache/skinviewer/%2e%2e/x"},
        {prefix, ""},
        {prefix + "a//b", ""},
        {prefix + "/a", ""},
        {prefix + "a/", ""},
        {prefix + "./a", ""},
        {prefix + "a/../../b", ""},
        {prefix + "..", ""},
        {prefix + "a\\b", ""},
        {prefix + "c:x", ""},
        {prefix + std::string("a\0b", 3), ""},
        {prefix + "a\nb", ""},
        {prefix + "a\x7f", ""},
        {"http://vornpilot.example/cdn/skinviewer/a.glb", ""},
        {"https://VORNPILOT.example/cdn/skinviewer/a.glb", ""},
        {origin + "/cdn/skinviewerx/a.glb", ""},
        {origin + "/cdn/other/a.glb", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto path = cdn_cache_path(c.url, origin, root);
        if (*c.path == '\0') {
            ASSERT_FALSE(path) << c.url;
            EXPECT_EQ(path.error(), "invalid-url");
        } else {
            ASSERT_TRUE(path) << c.url;
            EXPECT_EQ(path->string(), c.path);
        }
    }
}

class CdnAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.start());
        // The process id and the test name keep parallel runs out of each other's folders. The
        // parent is removed rather than created, so each test begins with no cache folder at all
        // and the cache has to make it.
        root_ = fs::path(::testing::TempDir()) / ("cdn-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                "skinviewer";
        fs::remove_all(root_.parent_path());
        // The progress callback takes the lock because a fetch can run on another thread, as in
        // the test with two requests. It captures this, so the cache must not report progress
        // after the fixture has gone.
        cache_ = std::make_unique<CdnAssetCache>(root_, fake_.origin(), cdn_http_client, [this](const base::OrderedJson& p) {
            std::lock_guard lock(mutex_);
            events_.push_back(p);
        });
    }
    void TearDown() override {
        fake_.stop();
        fs::remove_all(root_.parent_path());
    }
    std::string url(const std::string& path) const { return fake_.origin() + "/cdn/skinviewer/" + path; }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress() {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& e : events_) out.emplace_back(e["received"].get<std::uint64_t>(), e["total"].get<std::uint64_t>());
        return out;
    }
    // Only regular files count, and a missing root counts as zero. Folders that a failed download
    // created on its way therefore do not matter, while a leftover ".part" file does.
    std::size_t files_under_root() const {
        std::size_t n = 0;
        if (!fs::exists(root_)) return 0;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) n += entry.is_regular_file() ? 1 : 0;
        return n;
    }

    TrackingFake fake_;
    fs::path root_;
    std::unique_ptr<CdnAssetCache> cache_;
    std::mutex mutex_;
    std::vector<base::OrderedJson> events_;
};

TEST_F(CdnAssetTest, ProgressSteps) {
    constexpr std::uint64_t K = 1024;
    struct Case {
        const char* path;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
    };
    // A body of 614400 bytes is 600 KiB, so it reports at 256 and 512 KiB and once more at its
    // end. One of 100 KiB never reaches a step and reports only the end. Without a length the
    // total stays 0 throughout, and an empty body still gives one final event, 0 of 0.
    const Case cases[] = {
        {"test/sized-614400.bin", {{256 * K, 600 * K}, {512 * K, 600 * K}, {600 * K, 600 * K}}},
        {"test/sized-102400.bin", {{100 * K, 100 * K}}},
        {"test/unsized-614400.bin", {{256 * K, 0}, {512 * K, 0}, {600 * K, 0}}},
        {"test/sized-0.bin", {{0, 0}}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex_);
            // The events of the previous case have to go, since the whole list is compared and not
            // just its tail.
            events_.clear();
        }
        const auto path = cache_->fetch_cdn_asset(url(c.path));
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(progress(), c.events) << c.path;
        EXPECT_EQ(fs::file_size(*path), c.events.back().first) << c.path;
        EXPECT_FALSE(fs::exists(*path + ".part"));
        std::lock_guard lock(mutex_);
        // The texts are compared rather than the values, so the order of the keys is checked as
        // well: received, total, url.
        EXPECT_EQ(events_.back().dump(), base::OrderedJson({{"received", c.events.back().first},
                                                            {"total", c.events.back().second},
                                                            {"url", url(c.path)}})
                                             .dump());
    }
}

TEST_F(CdnAssetTest, CachedModelAnsweredFromDiskWithoutRequest) {
    const auto first = cache_->fetch_cdn_asset(url("Deino/Deinosuchus.glb"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(fs::path(*first), root_ / "Deino" / "Deinosuchus.glb");
    EXPECT_EQ(*base::read_file(*first), thevorn_fakes::standin_glb());
    // Both records are emptied after the first download, so anything found below comes from the
    // second call. A cached answer must send no request and report no progress, not even a final
    // event.
    events_.clear();
    fake_.clear_requests();
    const auto again = cache_->fetch_cdn_asset(url("Deino/Deinosuchus.glb"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_TRUE(events_.empty());
    // Anything at the path counts, even an empty folder.
    fs::create_directories(root_ / "odd" / "folder.png");
    EXPECT_TRUE(cache_->fetch_cdn_asset(url("odd/folder.png")));
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(CdnAssetTest, FailuresLeaveNothing) {
    struct Case {
        const char* path;
        TrackingFault fault;
        const char* error;  // the start of the text
    };
    // An empty error text matches any message, so for the cut body only the failure and the clean
    // folder are checked. The missing file needs no fault, as the fake itself answers 404.
    const Case cases[] = {
        {"missing/none.txt", TrackingFault::None, "HTTP 404 Not Found"},
        {"a/cut.glb", TrackingFault::CutBody, ""},
        {"a/boom.glb", TrackingFault::ServerError, "HTTP 500 Internal Server Error"},
    };
    for (const auto& c : cases) {
        fake_.set_fault(std::string("/cdn/skinviewer/") + c.path, c.fault);
        const auto path = cache_->fetch_cdn_asset(url(c.path));
        ASSERT_FALSE(path) << c.path;
        EXPECT_EQ(path.error().rfind(c.error, 0), 0u) << c.path << ": " << path.error();
        EXPECT_EQ(files_under_root(), 0u) << c.path;
    }
    // The endless body stopped at the cap.
    fake_.set_fault("/cdn/skinviewer/b/endless.bin", TrackingFault::EndlessBody);
    const auto capped = cache_->fetch_cdn_asset(url("b/endless.bin"));
    ASSERT_FALSE(capped);
    // The cap of 268435456 bytes is 256 MiB (256 * 1024 * 1024). The body never ends, so without
    // the cap this fetch would not return, and what had been written up to then must be gone too.
    EXPECT_NE(capped.error().find("exceeds 268435456 bytes"), std::string::npos) << capped.error();
    EXPECT_EQ(files_under_root(), 0u);
    // A refused URL sends nothing.
    fake_.clear_requests();
    EXPECT_EQ(cache_->fetch_cdn_asset(url("a/../b.glb")).error(), "invalid-url");
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(CdnAssetTest, TwoRequestsForOnePathDownloadOnce) {
    fake_.set_fault("/cdn/skinviewer/Deino/T_Deinosuchus_RAC.webp", TrackingFault::Hold);
    auto first = std::async(std::launch::async, [&] { return cache_->fetch_cdn_asset(url("Deino/T_Deinosuchus_RAC.webp")); });
    ASSERT_TRUE(fake_.wait_for_requests("/cdn/skinviewer/Deino/T_Deinosuchus_RAC.webp", 1));
    // The second call starts only once the first request has reached the fake and is held there,
    // so the file cannot be on disk yet. The 200 ms give this call time to join the running
    // download. If it came later it would be answered from the cache, and the test would pass
    // without showing any overlap.
    auto second = std::async(std::launch::async, [&] { return cache_->fetch_cdn_asset(url("Deino/T_Deinosuchus_RAC.webp")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fake_.release_all();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*a, *b);
    // One request for two equal answers: the second caller waited for the first download instead
    // of starting its own.
    EXPECT_EQ(fake_.request_count("/cdn/skinviewer/Deino/T_Deinosuchus_RAC.webp"), 1u);
}

}  // namespace
