/*
 * Checks the start-up log from the choice of its files to the bytes on disk. Target choice and
 * line format are tested with a made-up environment, executable path and time, so the real ones
 * play no part. The writing tests use real files below a temporary folder and look at content,
 * permission bits and links. The last test replaces the process-wide target list, since boot_log
 * takes no target, writes from several threads and clears the list again.
 */
#include "app/boot_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace app = thevorn_overlay_lib::app;

// The process id keeps test runs at the same time apart. Whatever an earlier run left under the
// same name is deleted first, so calling this twice with one name in a process wipes the first
// folder.
fs::path fresh_dir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("thevorn-app-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string read_all(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look alike to the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_all(path));
    // The final line break adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    // lstat reports on a link itself and not on its target. A missing path gives 0, which none of
    // the expected modes equals.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // The mask drops the file type and keeps the permission bits, so a private folder compares
    // equal to 0700.
    return st.st_mode & 07777;
}

app::EnvReader env_of(std::map<std::string, std::string> values) {
    // The map is moved into the reader, which therefore stays valid after the caller's temporary
    // is gone. An absent name gives nullopt, as an unset variable would.
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(BootLogTargets, FolderChoiceFollowsTheEnvironment) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<fs::path> exe;
        std::vector<fs::path> expected;
    };
    // The order is the executable's folder, the temporary folder, the local data folder and last a
    // bare name relative to the working directory. TMP counts when TEMP is missing, so "/u" does
    // not appear in the first case. An executable without a folder adds nothing, and the bare name
    // is listed once.
    const std::vector<Case> cases = {
        {"all four",
         {{"TEMP", "/t"}, {"TMP", "/u"}, {"LOCALAPPDATA", "/l"}},
         fs::path("/opt/tv/bin/thevorn-overlay"),
         {"/opt/tv/bin/startup.log", "/t/TheVornZandriOverlay/startup.log", "/l/TheVornZandriOverlay/startup.log",
          "startup.log"}},
        {"TMP when TEMP is unset",
         {{"TMP", "/u"}},
         fs::path("/opt/tv/thevorn-overlay"),
         {"/opt/tv/startup.log", "/u/TheVornZandriOverlay/startup.log", "startup.log"}},
        {"no temporary or local folder",
         {{"APPDATA", "/roaming"}, {"TMPDIR", "/ignored"}},
         fs::path("/opt/tv/thevorn-overlay"),
         {"/opt/tv/startup.log", "startup.log"}},
        {"no executable", {{"LOCALAPPDATA", "/l"}}, std::nullopt, {"/l/TheVornZandriOverlay/startup.log", "startup.log"}},
        {"executable without a folder", {}, fs::path("thevorn-overlay"), {"startup.log"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::compute_startup_log_targets(env_of(c.env), c.exe), c.expected) << c.name;
    }
}

TEST(BootLogTargets, ErrorBoxNamesTheProductTheMessageAndEveryTarget) {
    EXPECT_EQ(app::error_box_caption(), "The Vorn Zandri Overlay - Error");
    // With an empty environment two targets remain, which keeps the expected text short while
    // still showing that they are listed in order.
    auto targets = app::compute_startup_log_targets(env_of({}), fs::path("/opt/tv/thevorn-overlay"));
    EXPECT_EQ(app::error_box_text("No se pudo iniciar la app:\ncannot open the display", targets),
              "The Vorn Zandri Overlay\n\nNo se pudo iniciar la app:\ncannot open the display\n\nLogs:\n"
              "/opt/tv/startup.log\nstartup.log");
}

TEST(BootLogLines, TimestampHasMillisecondsAndZeroBefore1970) {
    using std::chrono::milliseconds;
    const base::WallTime epoch{};
    EXPECT_EQ(app::boot_timestamp(epoch + milliseconds(1700000000123)), "1700000000.123");
    // Milliseconds are padded to three digits, so 5 ms is "0.005". A time before the epoch becomes
    // a plain "0" without a fraction.
    EXPECT_EQ(app::boot_timestamp(epoch + milliseconds(5)), "0.005");
    EXPECT_EQ(app::boot_timestamp(epoch + milliseconds(42000)), "42.000");
    EXPECT_EQ(app::boot_timestamp(epoch - milliseconds(1)), "0");
    // A message over several lines is written as it stands.
    EXPECT_EQ(app::boot_line(epoch - std::chrono::hours(1), "panic: at x\nboom"), "[0] panic: at x\nboom\n");
}

class PrivateFolder : public ::testing::Test {
protected:
    // Every test starts with an empty root, and TearDown removes it even after a failed assertion.
    void SetUp() override { root_ = fresh_dir("private"); }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(PrivateFolder, IsCreatedOwnerOnlyWithItsAncestorsAndAppendsLines) {
    auto folder = root_ / "tmp/deeper/TheVornZandriOverlay";
    // The last argument asks for a private folder. This call has to create three missing levels
    // and the file; the next one finds them there and must append.
    app::append_log_line(folder / "startup.log", "[1.000] one\n", true);
    app::append_log_line(folder / "startup.log", "[2.000] two\n", true);
    EXPECT_EQ(read_all(folder / "startup.log"), "[1.000] one\n[2.000] two\n");
    // Exact modes: neither the group nor others keep a single bit.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "startup.log"), 0600u);
}

TEST_F(PrivateFolder, AnOpenFolderOfOursIsClosedBeforeWriting) {
    auto folder = root_ / "TheVornZandriOverlay";
    // The mode is set with chmod afterwards, because the umask would cut the bits of a newly
    // created folder.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    app::append_log_line(folder / "startup.log", "line\n", true);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(read_all(folder / "startup.log"), "line\n");
}

TEST_F(PrivateFolder, LinksAreNeverFollowed) {
    // A link planted where our folder should be, pointing at someone else's folder.
    auto elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    fs::create_directory_symlink(elsewhere, root_ / "TheVornZandriOverlay");
    app::append_log_line(root_ / "TheVornZandriOverlay/startup.log", "line\n", true);
    EXPECT_FALSE(fs::exists(elsewhere / "startup.log"));
    // chmod follows links, so tightening the folder through the link would have turned this 0755
    // into 0700.
    EXPECT_EQ(mode_of(elsewhere), 0755u);

    // A link planted as the file itself, in a private folder and in an ordinary one.
    auto victim = root_ / "victim.txt";
    // The temporary stream closes at the end of the statement, so "keep" is on disk before the log
    // tries to write.
    std::ofstream(victim) << "keep";
    // Both kinds of folder are tried, because refusing a linked file must not depend on the
    // private flag.
    for (bool private_folder : {true, false}) {
        auto folder = root_ / (private_folder ? "private" : "plain");
        fs::create_directories(folder);
        fs::create_symlink(victim, folder / "startup.log");
        app::append_log_line(folder / "startup.log", "line\n", private_folder);
    }
    EXPECT_EQ(read_all(victim), "keep");
}

TEST_F(PrivateFolder, AnOrdinaryTargetGetsItsFolderTreeAndAnUnwritableOneIsSkipped) {
    // Missing parents are created for an ordinary target too.
    app::append_log_line(root_ / "a/b/startup.log", "x\n", false);
    EXPECT_EQ(read_all(root_ / "a/b/startup.log"), "x\n");
    // A folder in the way of the file: nothing is written, nothing is thrown.
    fs::create_directories(root_ / "c/startup.log");
    app::append_log_line(root_ / "c/startup.log", "x\n", false);
    EXPECT_TRUE(fs::is_directory(root_ / "c/startup.log"));
}

TEST_F(PrivateFolder, BootMarkerComesFirstAndOnceInEveryTarget) {
    std::vector<fs::path> targets = {root_ / "one/startup.log", root_ / "two/startup.log",
                                     root_ / "blocked/startup.log"};
    fs::create_directories(root_ / "blocked/startup.log");  // a target that always fails
    // Has to come before the first boot_log, which then writes the BOOT marker to these files
    // ahead of its own message.
    app::reset_boot_log_for_tests(targets);
    EXPECT_EQ(app::startup_log_targets(), targets);
    app::boot_log("main: start");
    std::vector<std::thread> threads;
    // The number is captured by value, since i changes while the threads run.
    for (int i = 0; i < 8; ++i) threads.emplace_back([i] { app::boot_log("thread " + std::to_string(i)); });
    // Joined before the next message, so that one is certain to come last.
    for (auto& thread : threads) thread.join();
    app::boot_log("multi\nline");
    // The blocked target is left out; its failure must not cost the other two a line.
    for (const auto& target : {targets[0], targets[1]}) {
        auto lines = lines_of(target);
        // One marker, one start line, eight thread lines and two lines from the last message make
        // 12. The thread lines take places 2 to 9 in no fixed order, so they are counted but not
        // compared.
        ASSERT_EQ(lines.size(), 12u) << target;
        EXPECT_TRUE(lines[0].starts_with("[") && lines[0].ends_with("] BOOT")) << lines[0];
        EXPECT_TRUE(lines[1].ends_with("] main: start")) << lines[1];
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.ends_with("] BOOT"); }), 1);
        EXPECT_TRUE(lines[10].ends_with("] multi")) << lines[10];
        EXPECT_EQ(lines[11], "line");
    }
    // The list is process-wide and TearDown deletes the folder, so later messages must not go to
    // these paths.
    app::reset_boot_log_for_tests({});
}

}  // namespace
