/*
 * Checks how trail files are named, found, parsed and written. The readdir defined here stands in
 * front of the C library's and passes calls through unless a FailingReaddir object has armed it;
 * the two share the globals below under one mutex. The writer tests append lines, read the file
 * back through the parser and compare segment sizes, which show the lines that survived. The test
 * of a cut write runs in a forked child, so its file-size limit and ignored signal do not reach
 * the other tests.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/time.hpp"
#include "store/trails.hpp"
#include "store_test_support.hpp"

// The system's readdir, failing on request. A real unreadable entry takes a damaged disk or a
// network folder; here call N of a listing (1 = the first) fails with EIO without consuming an
// entry, as a read error of one directory block does.
namespace {
std::mutex g_readdir_mutex;
std::set<int> g_failing_calls;  // guarded by g_readdir_mutex
// Counts calls only while failures are armed, so listings made at other times do not shift the
// numbers.
int g_readdir_calls = 0;
// Also guarded by g_readdir_mutex; when set, each call fails whatever g_failing_calls holds.
bool g_fail_forever = false;
}  // namespace

extern "C" struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    // RTLD_NEXT looks for the next definition after this one; calling readdir by name would come
    // straight back here. The static makes the lookup happen once.
    static const auto real = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
    {
        std::lock_guard lock(g_readdir_mutex);
        if (g_fail_forever || !g_failing_calls.empty()) {
            ++g_readdir_calls;
            if (g_fail_forever || g_failing_calls.count(g_readdir_calls) > 0) {
                // readdir returns null at the end of a folder as well as on an error, and only
                // errno tells the two apart.
                errno = EIO;
                // The real function is not called, so the stream keeps its place and the next
                // successful call gives the entry that was due.
                return nullptr;
            }
        }
    }
    return real(dir);
}

namespace {

// Arms the failures for its lifetime. Use one at a time: a second object overwrites the settings
// of the first, and the end of either disarms both.
struct FailingReaddir {
    FailingReaddir(std::set<int> calls, bool forever) {
        std::lock_guard lock(g_readdir_mutex);
        g_failing_calls = std::move(calls);
        g_fail_forever = forever;
        // Numbering starts again at 1, so each case counts from its own first call.
        g_readdir_calls = 0;
    }
    ~FailingReaddir() {
        std::lock_guard lock(g_readdir_mutex);
        g_failing_calls.clear();
        g_fail_forever = false;
    }
};

namespace store = thevorn_overlay_lib::store;
using store_test::read_text;
using store_test::write_text;

std::vector<std::size_t> segment_sizes(const store::TrailSegments& segments) {
    std::vector<std::size_t> sizes;
    for (const auto& s : segments) sizes.push_back(s.size());
    return sizes;
}

TEST(TrailReader, SegmentRules) {
    const std::string p = R"({"t":"x","x":1,"y":2,"z":3})";
    const std::string b = R"({"break":true,"t":"x"})";
    struct Case {
        std::string text;
        std::vector<std::size_t> sizes;
    };
    // A run needs two points to become a segment, so point, break, point, point gives {2}. Only a
    // literal true under "break" splits: with false or 1 the line counts as a point. Blank,
    // malformed or incomplete lines are skipped without ending the run, which is why the fourth
    // case gives {3}. Two breaks in a row add no empty segment, and the last line needs no line
    // end.
    const std::vector<Case> cases = {
        {p + "\n" + p + "\n" + b + "\n" + p + "\n" + p + "\n" + p + "\n", {2, 3}},
        {p + "\n" + b + "\n" + p + "\n" + p + "\n", {2}},
        {p + "\n", {}},
        {p + "\n\n   \n" + p + "\r\n{not json\n" + p, {3}},
        {R"({"break":false,"x":1,"y":2})" "\n" + p + "\n", {2}},
        {R"({"break":1,"x":1,"y":2})" "\n" + p + "\n", {2}},
        {R"({"x":1})" "\n" + p + "\n" + p + "\n", {2}},
        {R"({"x":"1","y":2})" "\n" + p + "\n", {}},
        {p + "\n" + p + "\n" + b + "\n" + b + "\n" + p + "\n" + p, {2, 2}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(segment_sizes(store::parse_trail_text(c.text)), c.sizes);
    }
    const auto segments = store::parse_trail_text(R"({"x":-1.5,"y":2e3})" "\n" R"({"x":3,"y":4})");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0][0].x, -1.5);
    EXPECT_EQ(segments[0][0].y, 2000.0);
}

class Trails : public store_test::TempProfile {};

TEST_F(Trails, FileNamesAndTheLatestOne) {
    base::ManualClock clock(std::chrono::system_clock::from_time_t(1741944413));
    const char* old_tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. nullopt records that TZ
    // was unset, so it is removed again rather than set to an empty text.
    const std::optional<std::string> saved_tz = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The name is built from local time, so 1741944413 gives 20250314_092653 only while the zone
    // is UTC.
    const auto name = store::new_trail_path(clock);
    if (saved_tz) ::setenv("TZ", saved_tz->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(name, store::trail_dir() / "trail_20250314_092653.jsonl");
    // Making a path does not create the folder.
    EXPECT_FALSE(std::filesystem::exists(store::trail_dir()));

    EXPECT_EQ(store::latest_trail_file(), std::nullopt);  // no folder
    std::filesystem::create_directories(store::trail_dir());
    EXPECT_EQ(store::latest_trail_file(), std::nullopt);  // empty folder
    // The 2099 names would sort last if accepted, so a match that ignored case or the exact .jsonl
    // ending would show up as a wrong result.
    for (const char* name : {"trail_20250101_000000.jsonl", "trail_20241231_235959.jsonl",
                             "Trail_20990101_000000.jsonl", "trail_20990101_000000.json",
                             "trail_x.jsonl.bak"}) {
        write_text(store::trail_dir() / name, "");
    }
    // The name decides, not the order of writing: the 2024 file was written after this one.
    EXPECT_EQ(store::latest_trail_file(), store::trail_dir() / "trail_20250101_000000.jsonl");
    std::filesystem::create_directories(store::trail_dir() / "trail_old.jsonl");  // kind is not looked at
    // 'o' sorts after '2', so this name beats the dated ones, folder or not.
    EXPECT_EQ(store::latest_trail_file(), store::trail_dir() / "trail_old.jsonl");
}

TEST_F(Trails, AnUnreadableEntryIsPassedOverNotTheEndOfTheFolder) {
    for (const char* name : {"trail_20240101_000000.jsonl", "trail_20250101_000000.jsonl",
                             "trail_20250102_000000.jsonl", "notes.txt"}) {
        write_text(store::trail_dir() / name, "");
    }
    const auto newest = store::trail_dir() / "trail_20250102_000000.jsonl";
    struct Case {
        const char* name;
        // The numbers count readdir calls, and those include the "." and ".." entries. Four files
        // make six entries: in the alternating case calls 1, 3, 5, 7, 9 and 11 deliver them and
        // call 13 meets the end.
        std::set<int> failing_calls;
        bool forever;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"unreadable entry first", {1}, false, newest},
        {"unreadable entry between the files", {4}, false, newest},
        {"several in a row between the files", {3, 4, 5, 6}, false, newest},
        {"one after each entry", {2, 4, 6, 8, 10, 12}, false, newest},
        {"a folder that never reads gives none and ends", {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Disarmed at the end of each pass, so a case cannot leak into the next.
        FailingReaddir failing(c.failing_calls, c.forever);
        EXPECT_EQ(store::latest_trail_file(), c.expected);
    }
    // The same folder reads normally again once the endless failure is disarmed.
    EXPECT_EQ(store::latest_trail_file(), newest);
}

TEST_F(Trails, WriterOpensAtTheFirstLineAndWritesCompactLines) {
    const auto path = store::trail_dir() / "trail_20250314_092653.jsonl";
    store::TrailWriter writer(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    writer.append_point(100, -200.5, 3);
    writer.append_break();
    writer.append_point(1, 2, 3);
    writer.append_point(4, 5, 6);
    EXPECT_TRUE(writer.is_open());
    // Read while the writer is still open, so the lines must have reached the file by now.
    const std::string text = read_text(path);
    std::vector<std::string> lines;
    // Collects only lines closed by a line end; an unfinished tail would not be counted.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_TRUE(lines[0].starts_with(R"({"t":")"));
    // Coordinates are written as doubles, so 100 becomes 100.0. The time before them varies and is
    // left out of the comparison.
    EXPECT_TRUE(lines[0].ends_with(R"(","x":100.0,"y":-200.5,"z":3.0})")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(R"({"break":true,"t":")")) << lines[1];
    // The first point stands alone before the break and is dropped, leaving the two after it.
    EXPECT_EQ(segment_sizes(store::read_trail_file(path)), (std::vector<std::size_t>{2}));

    // A second writer on the same name (a run started in the same second) appends.
    store::TrailWriter again(path);
    again.append_point(7, 8, 9);
    // The new point follows the last two without a break and joins them: 2 + 1 = 3.
    EXPECT_EQ(segment_sizes(store::read_trail_file(path)), (std::vector<std::size_t>{3}));
}

TEST_F(Trails, FailedOpenIsRetriedAtTheNextLine) {
    store_test::LogCapture log;
    // A file where the trail folder should be: the folder cannot be created.
    write_text(store::trail_dir(), "blocker");
    store::TrailWriter writer(store::trail_dir() / "trail_1.jsonl");
    writer.append_point(1, 2, 3);
    // The failed line is given up, not queued: the file ends with two points, not three.
    EXPECT_FALSE(writer.is_open());
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_TRUE(log.warnings()[0].starts_with("trail write failed: "));
    std::filesystem::remove(store::trail_dir());
    // With the blocking file gone, this append makes the folder and opens the file.
    writer.append_point(4, 5, 6);
    writer.append_point(7, 8, 9);
    EXPECT_TRUE(writer.is_open());
    EXPECT_EQ(segment_sizes(store::read_trail_file(writer.path())), (std::vector<std::size_t>{2}));
}

TEST_F(Trails, LineAfterAFailedWriteStartsOnItsOwnLine) {
    const auto path = store::trail_dir() / "trail_cut.jsonl";
    // The file-size limit makes the second line fail part-way; the child then lifts it and
    // writes two more points.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Going over the limit raises SIGXFSZ, which ends a process by default; once ignored, the
    // write reports an error instead. The child leaves through _exit, so it never runs TearDown
    // and the folder stays for the parent.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        store::TrailWriter writer(path);
        writer.append_point(1, 2, 3);
        writer.append_point(1, 2, 3);  // opens the file; both lines fit
        const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit saved = limit;
        // Twenty more bytes hold {"break":true,"t":" and one character of the time, so the
        // fragment is not valid JSON. Only the soft limit is lowered, which lets the child raise
        // it again without privileges.
        limit.rlim_cur = size + 20;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writer.append_break();  // cut after 20 bytes
        ::setrlimit(RLIMIT_FSIZE, &saved);
        writer.append_point(4, 5, 6);
        writer.append_point(7, 8, 9);
        ::_exit(0);
    }
    int status = 0;
    // The file is complete only once the child has ended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string text = read_text(path);
    // The cut break line is unreadable, so the four points form one segment; without the
    // fresh line end the first point after the failure would be glued to the fragment.
    EXPECT_EQ(segment_sizes(store::read_trail_file(path)), (std::vector<std::size_t>{4})) << text;
    // Finds a complete object that runs straight into the next one.
    EXPECT_EQ(text.find("}{"), std::string::npos);
}

}  // namespace
