/*
 * Plays small text files through the replay driver and checks what it emits, when, and what it
 * logs on failure. The driver runs on the test's thread with the fixture's clock, which starts at
 * zero and moves only as the driver waits, so exact times can be compared. Outlets record each
 * emitted event with its time, while a capturing sink, added just around the driver calls,
 * collects the log records. The line splitter is also checked alone.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "app/replay_driver.hpp"
#include "base/log.hpp"
#include "../state/state_test_support.hpp"

namespace {

namespace st = thevorn_overlay_lib::state;

namespace app = thevorn_overlay_lib::app;
using state_test::StateFixture;

// Level, logger and message of every record, whatever pattern the loggers set on their sinks.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the mutex that base_sink holds while it calls sink_it_(), so a read cannot overlap a
    // record being appended.
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    // Called with mutex_ already held by base_sink; locking it again here would deadlock, as
    // std::mutex is not recursive.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        text_ += fmt::format("{}|{}|{}\n", spdlog::level::to_string_view(msg.level), msg.logger_name, msg.payload);
    }
    void flush_() override {}

private:
    std::string text_;
};

class Replay : public StateFixture {
protected:
    // Each call uses the same path beside the trails folder, so a test has one replay file at a
    // time.
    std::filesystem::path file(const std::string& text) {
        const auto path = trails().parent_path() / "replay.txt";
        state_test::write_text(path, text);
        return path;
    }
};

TEST(ReplayLines, SplitTrimAndSkip) {
    // Trimming comes before the comment check, so the indented "# c" is skipped too. The last line
    // counts without a line end.
    EXPECT_EQ(app::replay_lines("a\r\n\r\n  # c\n \tb \r\nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(app::replay_lines(""), std::vector<std::string>{});
    EXPECT_EQ(app::replay_lines("\n\n#x\n"), std::vector<std::string>{});
    // A lone carriage return inside a line is not a line end.
    EXPECT_EQ(app::replay_lines("a\rb\n"), (std::vector<std::string>{"a\rb"}));
}

TEST_F(Replay, PlaysLinesAtTheirTimes) {
    auto& state = make_state();
    const auto path = file(
        "# walk\r\n"
        "Lat: -231654.353 Long: 52099.673 Alt: 1234.5\r\n"
        "\r\n"
        "not a position\r\n"
        "   # indented comment\n"
        "Lat: -230000 Long: 52099.673 Alt: 0");
    app::replay_driver(state, outlets_, path, clock_);

    const auto updates = outlets_.named("position://update");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_DOUBLE_EQ(updates[0].at, 1.5);
    EXPECT_EQ(updates[0].payload["xCm"].get<double>(), -231654.353);
    EXPECT_EQ(updates[0].payload["zCm"].get<double>(), 1234.5);
    // The line that does not parse still takes its 1.2 s.
    EXPECT_DOUBLE_EQ(updates[1].at, 1.5 + 2 * 1.2);
    EXPECT_EQ(updates[1].payload["xCm"].get<double>(), -230000.0);
    // The wait also follows the last line, so the clock ends at 5.1 s.
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(clock_.mono_now().time_since_epoch()).count(), 1.5 + 3 * 1.2);
    // A break line, then both points: the 16.5 m step stays within one segment.
    EXPECT_EQ(trail_lines().size(), 3u);
}

TEST_F(Replay, InvalidUtf8GivesOneErrorLine) {
    auto& state = make_state();
    auto sink = std::make_shared<CaptureSink>();
    base::log::add_sink(sink);
    // The first line alone would be a valid position. That no event comes out shows the whole file
    // is checked before any line is played.
    app::replay_driver(state, outlets_, file("Lat: -231654.353 Long: 52099.673\n\xff\xfe\n"), clock_);
    app::replay_driver(state, outlets_, trails() / "missing.txt", clock_);
    base::log::remove_sink(sink);

    EXPECT_TRUE(outlets_.calls().empty());
    // The clock has not moved, so both failures come before the 1.5 s start delay.
    EXPECT_EQ(clock_.mono_now(), base::MonoTime{});
    const std::string log = sink->text();
    EXPECT_NE(log.find("error|thevorn_overlay_lib::replay|replay: cannot read "), std::string::npos) << log;
    EXPECT_NE(log.find("replay.txt: stream did not contain valid UTF-8"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.txt: "), std::string::npos) << log;
    EXPECT_EQ(log.find("replay finished"), std::string::npos);
    std::size_t errors = 0;
    for (std::size_t at = log.find("error|"); at != std::string::npos; at = log.find("error|", at + 1)) ++errors;
    EXPECT_EQ(errors, 2u);
}

TEST_F(Replay, AFolderOrAnUnreadableFileGivesOneErrorLineLikeAMissingFile) {
    auto& state = make_state();
    std::filesystem::create_directories(trails() / "a folder");
    struct Case {
        std::filesystem::path path;
        const char* cause;
    };
    const Case cases[] = {
        {trails() / "missing.txt", "No such file or directory"},
        {trails() / "a folder", "Is a directory"},
        {"/proc/self/mem", "Input/output error"},  // opens, but its first page cannot be read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // A new sink for each row, because the text is compared as a whole: one extra record, or
        // one left from the previous row, would fail it.
        auto sink = std::make_shared<CaptureSink>();
        base::log::add_sink(sink);
        app::replay_driver(state, outlets_, c.path, clock_);
        base::log::remove_sink(sink);
        EXPECT_EQ(sink->text(), "error|thevorn_overlay_lib::replay|replay: cannot read " + c.path.string() + ": " +
                                    c.cause + "\n");
        EXPECT_TRUE(outlets_.calls().empty());
        EXPECT_EQ(clock_.mono_now(), base::MonoTime{});
    }
}

}  // namespace
