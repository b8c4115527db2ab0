#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/thread.hpp"

namespace {

namespace fs = std::filesystem;

TEST(BackgroundThread, ExceptionBecomesAPanicReportAndTheProcessGoesOn) {
    std::mutex mutex;
    std::condition_variable cv;
    std::string reported;
    base::set_panic_hook([&](const std::string& message) {
        std::lock_guard lock(mutex);
        reported = message;
        cv.notify_all();
    });
    ASSERT_TRUE(base::spawn_background("poller", [] { throw std::runtime_error("boom"); }));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !reported.empty(); }));
    EXPECT_EQ(reported, "thread 'poller' panicked: boom");
    lock.unlock();
    base::set_panic_hook(nullptr);
}

TEST(StopFlag, WakesAWaiterAtOnce) {
    base::StopFlag flag;
    std::thread stopper([&] { flag.request_stop(); });
    EXPECT_TRUE(flag.wait_for(std::chrono::hours(1)));
    stopper.join();
    EXPECT_TRUE(flag.stop_requested());
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("base-files-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FilesTest, AtomicWriteCreatesFoldersAndReplaces) {
    const fs::path target = dir_ / "a" / "b" / "doc.json";
    ASSERT_TRUE(base::write_file_atomic(target, "first").has_value());
    ASSERT_TRUE(base::write_file_atomic(target, "second").has_value());
    EXPECT_EQ(base::read_file(target).value(), "second");
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "doc.json.tmp"));
}

TEST_F(FilesTest, FailuresAreValues) {
    fs::create_directories(dir_);
    EXPECT_FALSE(base::read_file(dir_ / "missing").has_value());
    // A folder, and a file whose first page cannot be read, fail instead of reading as empty.
    for (const fs::path& unreadable : {dir_, fs::path("/proc/self/mem")}) {
        const auto read = base::read_file_checked(unreadable);
        ASSERT_FALSE(read.has_value()) << unreadable;
        EXPECT_EQ(read.error().code, std::error_code(unreadable == dir_ ? EISDIR : EIO, std::generic_category()));
        EXPECT_EQ(read.error().detail.rfind("read " + unreadable.string() + ": ", 0), 0u) << read.error().detail;
    }
    // A folder where the document should go cannot be replaced by a rename.
    fs::create_directories(dir_ / "doc.json");
    auto written = base::write_file_atomic(dir_ / "doc.json", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("rename"), std::string::npos);
}

// Runs `write` with files limited to `bytes` (as a full disk would stop them), SIGXFSZ ignored.
template <class Write>
auto under_file_size_limit(rlim_t bytes, Write write) {
    rlimit before{};
    const bool limited = ::getrlimit(RLIMIT_FSIZE, &before) == 0;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = bytes;
    EXPECT_TRUE(limited && ::setrlimit(RLIMIT_FSIZE, &small) == 0) << "cannot limit the file size";
    auto written = write();
    if (limited) ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    return written;
}

// A write that fails half way (here the file size limit, as a full disk would) takes its
// temporary file with it; a whole one whose rename failed stays until the next save.
TEST_F(FilesTest, FailedWritesLeaveNoTemporaryFile) {
    const auto written = under_file_size_limit(4, [&] { return base::write_file_atomic(dir_ / "big.json", std::string(64, 'x')); });
    EXPECT_FALSE(written.has_value());
    EXPECT_FALSE(fs::exists(dir_ / "big.json.tmp"));
    EXPECT_FALSE(fs::exists(dir_ / "big.json"));

    fs::create_directories(dir_ / "doc.json");  // a folder in the way of the rename
    ASSERT_FALSE(base::write_file_atomic(dir_ / "doc.json", "x").has_value());
    EXPECT_EQ(base::read_file(dir_ / "doc.json.tmp").value(), "x");
    EXPECT_TRUE(fs::is_directory(dir_ / "doc.json"));
}

// A document handed over in pieces lands whole; a failure half way answers the failure, passes
// over the later pieces and takes the temporary file with it.
TEST_F(FilesTest, PiecesWriteLikeTheWholeText) {
    const fs::path target = dir_ / "pieces.json";
    int pieces_given = 0;
    ASSERT_TRUE(base::write_file_atomic_pieces(target, [&](const base::ByteSink& sink) {
                    for (const char* piece : {"{\"a\":", "", "[1,2]", "}"}) {
                        sink(piece);
                        ++pieces_given;
                    }
                }).has_value());
    EXPECT_EQ(pieces_given, 4);
    EXPECT_EQ(base::read_file(target).value(), "{\"a\":[1,2]}");
    EXPECT_FALSE(fs::exists(dir_ / "pieces.json.tmp"));

    const auto written = under_file_size_limit(4, [&] {
        return base::write_file_atomic_pieces(target, [](const base::ByteSink& sink) {
            for (int i = 0; i < 8; ++i) sink(std::string(16, 'x'));
        });
    });
    EXPECT_FALSE(written.has_value());
    EXPECT_FALSE(fs::exists(dir_ / "pieces.json.tmp"));
    EXPECT_EQ(base::read_file(target).value(), "{\"a\":[1,2]}");
}

// Two copies set aside within one second both stay: the second gets a name of its own.
TEST_F(FilesTest, CopiesAsideNeverReplaceOneAnother) {
    const fs::path target = dir_ / "waypoints.json";
    std::vector<fs::path> kept;
    for (const char* text : {"first", "second", "third"}) {
        ASSERT_TRUE(base::write_file_atomic(target, text).has_value());
        auto copy = base::copy_aside(target);
        ASSERT_TRUE(copy.has_value()) << copy.error();
        EXPECT_EQ(base::read_file(target).value(), text);  // the copy leaves the file in place
        kept.push_back(*copy);
    }
    ASSERT_TRUE(base::write_file_atomic(target, "fourth").has_value());
    auto moved = base::move_aside_corrupt(target);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    kept.push_back(*moved);
    EXPECT_FALSE(fs::exists(target));
    const std::vector<std::string> texts{"first", "second", "third", "fourth"};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].filename().string().rfind("waypoints.json.corrupt-", 0), 0u) << kept[i];
        EXPECT_EQ(base::read_file(kept[i]).value(), texts[i]);
    }
    EXPECT_FALSE(base::copy_aside(dir_ / "missing.json").has_value());
}

TEST_F(FilesTest, MoveAsideKeepsTheBytes) {
    const fs::path target = dir_ / "settings.json";
    ASSERT_TRUE(base::write_file_atomic(target, "{broken").has_value());
    auto aside = base::move_aside_corrupt(target);
    ASSERT_TRUE(aside.has_value()) << aside.error();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(aside->filename().string().rfind("settings.json.corrupt-", 0), 0u);
    EXPECT_EQ(base::read_file(*aside).value(), "{broken");
}

}  // namespace
