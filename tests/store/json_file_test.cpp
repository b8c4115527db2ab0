/*
 * Saves JSON documents through write_json_atomic and reads them back, checking the exact text, the
 * handling of a leftover temporary file, and that the target still parses whole after concurrent
 * writers or a killed one. The fixture gives each test its own folder path but leaves creating the
 * folder to the test or to the save.
 */
#include "store/json_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "base/files.hpp"

namespace {

namespace fs = std::filesystem;
using thevorn_overlay_lib::store::write_json_atomic;

class JsonFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart; the removal below clears what an
        // earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() /
               ("json-file-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(JsonFileTest, WritesTheStoredFormIntoANewFolder) {
    const fs::path target = dir_ / "nested" / "waypoints.json";
    base::Json doc = {{"version", 1}, {"lines", base::Json::array()}};
    ASSERT_TRUE(write_json_atomic(target, doc).has_value());
    EXPECT_EQ(base::read_file(target).value(), "{\n  \"lines\": [],\n  \"version\": 1\n}");
}

TEST_F(JsonFileTest, LeftoverTemporaryFileIsOverwritten) {
    const fs::path target = dir_ / "waypoints.json";
    fs::create_directories(dir_);
    ASSERT_TRUE(base::write_file_atomic(fs::path(target.string() + ".tmp"), "garbage{").has_value());
    ASSERT_TRUE(write_json_atomic(target, base::Json::array()).has_value());
    EXPECT_EQ(base::read_file(target).value(), "[]");
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

TEST_F(JsonFileTest, ConcurrentWritersOfOnePathNeverTearTheDocument) {
    const fs::path target = dir_ / "settings.json";
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                base::Json doc = {{"writer", w}, {"i", i}, {"pad", std::string(2000, 'x')}};
                ASSERT_TRUE(write_json_atomic(target, doc).has_value());
            }
        });
    }
    for (auto& t : writers) t.join();
    auto parsed = base::parse_json_lenient(base::read_file(target).value());
    ASSERT_TRUE(parsed.has_value());
    // Each writer saves i from 0 to 49 in order, so whichever save lands last is some writer's
    // final one, with i = 49.
    EXPECT_EQ((*parsed)["i"], 49);
}

// A child saves two documents in turn and is killed at random moments: the file must always
// hold one of them whole.
TEST_F(JsonFileTest, KilledWriterLeavesTheOldOrTheNewDocument) {
    const fs::path target = dir_ / "settings.json";
    const base::Json a = {{"doc", "a"}, {"pad", std::string(64 * 1024, 'a')}};
    const base::Json b = {{"doc", "b"}, {"pad", std::string(96 * 1024, 'b')}};
    // Saved before the first fork, so a child killed before it finishes any save still leaves a
    // readable document.
    ASSERT_TRUE(write_json_atomic(target, a).has_value());
    std::mt19937 rng(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child has no way out of this loop, so it cannot fall through into the parent's
            // checks or the fixture's cleanup.
            for (;;) {
                (void)write_json_atomic(target, b);
                (void)write_json_atomic(target, a);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 5000));
        ::kill(child, SIGKILL);
        // Reaping the child makes sure its writing has ended before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        auto parsed = base::parse_json_lenient(base::read_file(target).value());
        ASSERT_TRUE(parsed.has_value()) << "round " << round;
        EXPECT_TRUE(*parsed == a || *parsed == b) << "round " << round;
    }
}

}  // namespace
