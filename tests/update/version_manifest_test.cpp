// Version texts, the manifest reader and the status the pages get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/manifest.hpp"
#include "update/version.hpp"

namespace {

namespace update = thevorn_overlay_lib::update;

// Checks how version texts become lists of numbers, how two such lists compare, and how a manifest
// turns into the status the pages receive. The parsing rules pinned first decide the outcomes in
// the status table; the last test takes JSON through the reader, the status and the writer in
// turn. The expected results count on 0.2.114 as the running version, so they change with it.
TEST(UpdateVersions, ParseAndCompare) {
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(update::parse_version("0.2.114"), (V{0, 2, 114}));
    // Outer blanks, a repeated v and a plus sign are let through; 3x ends the parse, so the 4
    // behind it is not taken up.
    EXPECT_EQ(update::parse_version("  vv1.+2.3x.4 "), (V{1, 2}));
    EXPECT_EQ(update::parse_version("V0.3"), V{});
    EXPECT_EQ(update::parse_version(""), V{});
    EXPECT_EQ(update::parse_version("1."), V{1});
    // The first part is the largest 32-bit value; one more does not fit and ends the list instead
    // of wrapping to 0.
    EXPECT_EQ(update::parse_version("4294967295.4294967296"), V{4294967295U});
    EXPECT_EQ(update::parse_version("1.-2"), V{1});
    EXPECT_EQ(update::parse_version("1.0.0-beta"), (V{1, 0}));
    // A missing part counts as zero, so 1.0 equals 1.0.0 but is below 1.0.1.
    EXPECT_FALSE(update::version_less_than("1.0", "1.0.0"));
    EXPECT_TRUE(update::version_less_than("1.0", "1.0.1"));
    EXPECT_FALSE(update::version_less_than("1.1", "1.0.9"));
}

TEST(UpdateVersions, StatusTable) {
    struct Case {
        const char* latest;
        const char* min;
        bool required;
        bool available;
    };
    // V0.3 parses to an empty list, which is not newer than 0.2.114, so nothing is offered. With
    // the minimum at 0.3, an update is required and also available, although the latest equals the
    // running version.
    const Case cases[] = {
        {"0.2.114", "0.2.0", false, false}, {"v0.2.115", "0.2.0", false, true}, {"0.2.114.1", "0.2.0", false, true},
        {"1.0.0-beta", "0.2.0", false, true}, {"V0.3", "0.2.0", false, false}, {" 0.2.115 ", "0.2.0", false, true},
        {"0.2.114", "0.3", true, true},       {"0.2.113", "0.2.114", false, false},
    };
    for (const auto& c : cases) {
        update::VersionManifest manifest{c.latest, c.min, {}, {}, {}, {}, {}};
        const auto status = update::status_from_manifest(manifest);
        EXPECT_EQ(status.update_required, c.required) << c.latest << " " << c.min;
        EXPECT_EQ(status.update_available, c.available) << c.latest << " " << c.min;
    }
}

TEST(UpdateManifest, ReaderAndStatusForm) {
    auto both = update::read_version_manifest(
        R"({"latest":"0.3","minVersion":"0.2","notes":null,"downloadZip":"z","downloadExe":"e","extra":[1],
            "sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size":1200000})");
    ASSERT_TRUE(both.has_value()) << both.error();
    auto status = update::status_from_manifest(*both);
    // With both downloads given, the exe wins over the zip; the zip is used when it stands alone.
    EXPECT_EQ(status.download_url, "e");
    EXPECT_EQ(update::write_update_status(status).dump(),
              R"({"currentVersion":"0.2.114","latestVersion":"0.3","minVersion":"0.2","updateRequired":false,)"
              R"("updateAvailable":true,"downloadUrl":"e","notes":null,"error":null})");
    auto zip = update::read_version_manifest(R"({"latest":"0.3","minVersion":"0.2","downloadZip":"z"})");
    EXPECT_EQ(update::status_from_manifest(*zip).download_url, "z");
    EXPECT_EQ(update::write_update_status(update::failed_status("http-404 Not Found")).dump(),
              R"({"currentVersion":"0.2.114","latestVersion":null,"minVersion":null,"updateRequired":false,)"
              R"("updateAvailable":false,"downloadUrl":null,"notes":null,"error":"http-404 Not Found"})");

    // A repeated key is refused too, instead of letting the last value win.
    const char* refused[] = {
        R"({"minVersion":"0.2"})",
        R"({"latest":"0.3"})",
        R"({"latest":3,"minVersion":"0.2"})",
        R"({"latest":"0.3","minVersion":"0.2","latest":"0.4"})",
        R"({"latest":"0.3","minVersion":"0.2","notes":5})",
        R"({"latest":"0.3","minVersion":"0.2","size":-1})",
        R"({"latest":"0.3","minVersion":"0.2","size":1.5})",
        R"({"latest":"0.3","minVersion":"0.2","sha256":"ABC"})",
        R"([1])",
        "not json",
    };
    for (const char* text : refused) EXPECT_FALSE(update::read_version_manifest(text).has_value()) << text;
    EXPECT_FALSE(update::read_version_manifest(std::string(70000, ' ') + "{}").has_value());
}

}  // namespace
