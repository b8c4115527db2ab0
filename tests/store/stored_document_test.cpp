// Stored documents that must not be replaced without a copy: JSON of the wrong shape and files
// far larger than anything we write.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "store/local_lines.hpp"
#include "store/settings.hpp"
#include "store/settings_defaults.hpp"
#include "store/stored_document.hpp"
#include "store/waypoints.hpp"
#include "store_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = thevorn_overlay_lib::store;
using base::Json;
using store_test::read_text;
using store_test::write_text;

// The cases sit exactly at this size and one byte above it. Their expected messages spell out
// 8388608, so a change of the constant has to be made there too.
constexpr std::size_t kCap = store::kStoredDocumentMaxBytes;

// `head` + a run of spaces + `tail`, `total` bytes in all: valid JSON of any size.
std::string padded(const std::string& head, const std::string& tail, std::size_t total) {
    // `total` must be at least the length of head and tail together, or the unsigned subtraction
    // wraps round. For example "{", "}" and 5 give a brace, three spaces and a brace.
    return head + std::string(total - head.size() - tail.size(), ' ') + tail;
}

class StoredDocuments : public store_test::TempProfile {};

TEST_F(StoredDocuments, WrongShapeOrTooLargeIsMovedAsideBeforeTheDefaultsReplaceIt) {
    // The three heads lack their last brace, which padded() adds as the tail. The padded text is
    // therefore valid JSON, and its size alone decides whether it loads.
    const std::string settings_head = R"({"language": "en", "minimap": {"click_to_expand_default_off": true})";
    const std::string waypoints_head = R"({"version": 1, "waypoints": [{"id": "a", "x": 1, "y": 2}])";
    const std::string lines_head = R"({"version": 1, "lines": [{"id": "l", "color": null, "points": [[1, 2], [3, 4]]}])";
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        const char* problem;          // nullptr: the file loads and stays
        std::function<void()> check;  // what the load gives
    };
    auto settings_are_defaults = [] { EXPECT_EQ(store::load_settings(), store::default_settings()); };
    const std::vector<Case> cases = {
        {"settings holding an array", "settings.json", "[1,2,3]", "not a JSON object", settings_are_defaults},
        {"settings holding a text", "settings.json", "\"en\"", "not a JSON object", settings_are_defaults},
        {"settings holding null", "settings.json", "null", "not a JSON object", settings_are_defaults},
        {"settings one byte over the cap", "settings.json", padded(settings_head, "}", kCap + 1),
         "larger than 8388608 bytes", settings_are_defaults},
        {"settings at the cap load", "settings.json", padded(settings_head, "}", kCap), nullptr,
         [] { EXPECT_EQ(store::load_settings()["language"], "en"); }},
        {"waypoints over the cap", "waypoints.json", padded(waypoints_head, "}", kCap + 1),
         "larger than 8388608 bytes", [] { EXPECT_TRUE(store::load_waypoints().empty()); }},
        {"local lines over the cap", "local_lines.json", padded(lines_head, "}", kCap + 1),
         "larger than 8388608 bytes",
         [] {
             store::LocalLineStore lines;
             store::load_local_lines(lines);
             EXPECT_TRUE(lines.lines.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies moved aside by an earlier case on the same file name would otherwise be counted
        // again below; write_text makes the folders anew.
        fs::remove_all(root());
        write_text(roaming() / c.file, c.text);
        // A new capture for each case starts the warning count at zero. It must exist before the
        // check, because the check does the loading.
        store_test::LogCapture log;
        c.check();

        // Listed after the load, since the load is what moves the file.
        const auto aside = entries_starting(roaming(), std::string(c.file) + ".corrupt-");
        if (c.problem == nullptr) {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(log.warnings().empty());
            continue;
        }
        // Stops the whole test on a mismatch, because aside[0] is read next.
        ASSERT_EQ(aside.size(), 1u);
        // Compared as a bool: EXPECT_EQ would print both texts on a failure, and some are over
        // eight million bytes long.
        EXPECT_TRUE(read_text(aside[0]) == c.text) << "the copy differs from the file";
        ASSERT_EQ(log.warnings().size(), 1u);
        // The warning names the original path, the reason and the exact place of the copy, so a
        // user can find the data again.
        EXPECT_EQ(log.warnings()[0], "unreadable " + (roaming() / c.file).string() + " (" + c.problem +
                                         ") moved aside to " + aside[0].string());
    }
}

}  // namespace
