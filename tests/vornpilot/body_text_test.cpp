// Answer bodies as text, by the charset their content type names: UTF-8 with bad bytes replaced,
// other known charsets converted, and a label nobody knows read as UTF-8 instead of failing
// every poll.
#include "vornpilot/body_text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;

// Checks that an answer body becomes UTF-8 text whatever charset its content type names, and that
// an unknown label is logged once however often it comes back. The warnings are caught by a log
// sink that is attached for the life of one object and writes into a string stream. That object
// has to exist before the first body with the label is read, or the warning goes uncounted.
class CharsetWarningLines {
public:
    CharsetWarningLines() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) { base::log::add_sink(sink_); }
    ~CharsetWarningLines() { base::log::remove_sink(sink_); }
    std::size_t count(const std::string& fragment) {
        sink_->flush();
        std::istringstream lines(stream_.str());
        std::size_t n = 0;
        // Counts lines, not occurrences: a line that holds the fragment twice adds one.
        for (std::string line; std::getline(lines, line);) n += line.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    // Declared before the sink, which keeps a reference to it; members are destroyed in reverse
    // order, so the stream outlives this object's hold on the sink.
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(BodyText, EveryCharsetLabelGivesText) {
    struct Case {
        const char* what;
        std::optional<std::string> content_type;
        std::string body;
        std::string text;
    };
    // The byte FF cannot occur in UTF-8 and becomes EF BF BD, the replacement character. In
    // ISO-8859-1, E9 is a whole letter and becomes C3 A9.
    const Case cases[] = {
        {"no content type", std::nullopt, "{\"a\":\"\xC3\xA9\"}", "{\"a\":\"\xC3\xA9\"}"},
        {"utf-8 with a bad byte", "application/json; charset=utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"quoted upper-case label", "text/html; Charset=\"ISO-8859-1\"", "caf\xE9", "caf\xC3\xA9"},
        {"unknown label", "application/json; charset=x-vorn-8", "{\"n\":\"\xC3\xA9\"}", "{\"n\":\"\xC3\xA9\"}"},
        {"unknown label, bad byte", "application/json; charset=nonsense", "x\xFFy", "x\xEF\xBF\xBDy"},
    };
    for (const auto& c : cases) {
        const auto text = body_text(c.body, c.content_type);
        ASSERT_TRUE(text.has_value()) << c.what << ": " << text.error();
        EXPECT_EQ(*text, c.text) << c.what;
    }
}

TEST(BodyText, AnUnknownLabelIsSaidOnce) {
    CharsetWarningLines lines;
    for (int poll = 0; poll < 5; ++poll) {
        ASSERT_TRUE(body_text("{}", std::string("application/json; charset=x-once-only")).has_value());
    }
    EXPECT_EQ(lines.count("x-once-only"), 1u);
}

}  // namespace
