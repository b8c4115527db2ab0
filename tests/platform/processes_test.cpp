#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/processes.hpp"

namespace {

namespace fs = std::filesystem;
using platform::ProcessIdSet;

// A /proc of our own: one folder per process with an `exe` link (dangling is fine: only the
// link text is read) and a `cmdline` file.
class SyntheticProc : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("thevorn-proc-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void process(const std::string& pid, const std::string& exe, const std::string& cmdline) {
        const fs::path dir = root_ / pid;
        fs::create_directories(dir);
        if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
        std::ofstream(dir / "cmdline", std::ios::binary) << cmdline;
    }

    ProcessIdSet find(const std::string& name) { return platform::process_ids_by_name(name, root_); }

    fs::path root_;
};

using namespace std::string_literals;

TEST_F(SyntheticProc, MatchesExeOrFirstArgumentIgnoringAsciiCase) {
    process("100", "/opt/game/TheVornClient-Win64-Shipping.exe", "/opt/game/TheVornClient-Win64-Shipping.exe\0"s);
    // Under Wine: the link names the loader, argv[0] the Windows path.
    process("200", "/usr/lib/wine/wine64-preloader",
            "C:\\Program Files\\TheVorn\\Binaries\\TheVornClient-Win64-Shipping.exe\0-log\0"s);
    process("300", "/usr/bin/bash", "bash\0-c\0TheVornClient-Win64-Shipping.exe\0"s);
    process("400", "/home/u/THEVORNCLIENT-WIN64-SHIPPING.EXE", ""s);
    process("self", "/usr/bin/TheVornClient-Win64-Shipping.exe", "x\0"s);  // not a process folder
    // A process that vanished while we walked: an empty folder.
    fs::create_directories(root_ / "500");
    EXPECT_EQ(find("TheVornClient-Win64-Shipping.exe"), (ProcessIdSet{100, 200, 400}));
    EXPECT_EQ(find("thevornclient-win64-shipping.exe"), (ProcessIdSet{100, 200, 400}));
    EXPECT_TRUE(find("TheVornClient").empty());
    EXPECT_TRUE(find("").empty());
}

TEST_F(SyntheticProc, OnlyLetterCaseOfAsciiIsIgnored) {
    process("10", "/x/\xc3\xa9tude.exe", ""s);
    EXPECT_EQ(find("\xc3\xa9tude.exe"), (ProcessIdSet{10}));
    EXPECT_TRUE(find("\xc3\x89TUDE.exe").empty());
}

TEST_F(SyntheticProc, ReadsAtMostFourKiBOfTheArguments) {
    // A first argument longer than the limit never ends inside what is read.
    const std::string path(platform::kCmdlineReadLimit, 'a');
    process("7", "", path + "/game.exe\0"s);
    process("8", "", std::string(100, 'b') + "/game.exe\0"s);
    EXPECT_EQ(find("game.exe"), (ProcessIdSet{8}));
}

TEST_F(SyntheticProc, RepeatedLookupsReadOnlyNewProcessesAndGiveTheSameAnswer) {
    const std::string game = "TheVornClient-Win64-Shipping.exe";
    process("100", "/opt/game/" + game, "/opt/game/" + game + "\0"s);
    process("200", "/usr/bin/bash", "bash\0"s);
    platform::ProcessLookup lookup(game, root_);
    EXPECT_EQ(lookup.ids(), (ProcessIdSet{100}));
    EXPECT_EQ(lookup.reads(), 2u);
    // Each process is read during its first lookups only (a loader may still rename it).
    for (unsigned i = 1; i < platform::ProcessLookup::kSettleLookups; ++i) EXPECT_EQ(lookup.ids(), find(game));
    const auto settled = lookup.reads();
    EXPECT_EQ(settled, 2u * platform::ProcessLookup::kSettleLookups);
    EXPECT_EQ(lookup.ids(), (ProcessIdSet{100}));
    EXPECT_EQ(lookup.reads(), settled);

    // Under Wine the first argument becomes the game's path just after the start.
    process("300", "/usr/lib/wine/wine64-preloader", "/usr/lib/wine/wine64-preloader\0"s);
    EXPECT_EQ(lookup.ids(), (ProcessIdSet{100}));
    std::ofstream(root_ / "300" / "cmdline", std::ios::binary) << "C:\\Games\\" + game + "\0"s;
    EXPECT_EQ(lookup.ids(), (ProcessIdSet{100, 300}));
    EXPECT_EQ(lookup.reads(), settled + 2);

    // A process that ended is gone from the answer; its id coming back as another process (another
    // /proc entry) is read afresh.
    fs::remove_all(root_ / "300");
    EXPECT_EQ(lookup.ids(), (ProcessIdSet{100}));
    process("100.next", "/usr/bin/bash", "bash\0"s);
    fs::remove_all(root_ / "100");
    fs::rename(root_ / "100.next", root_ / "100");
    EXPECT_EQ(lookup.ids(), ProcessIdSet{});
    EXPECT_EQ(lookup.ids(), find(game));
}

TEST(ProcessNames, ImageNameFromCmdlineTable) {
    struct Case {
        std::string bytes;
        std::string name;
    };
    const Case cases[] = {
        {"/usr/bin/openbox\0--sm-disable\0"s, "openbox"},
        {"Z:\\games\\vorn\\Game.exe\0"s, "Game.exe"},
        {"C:/mixed\\sep/Game.exe"s, "Game.exe"},
        {"plain\0"s, "plain"},
        {""s, ""},
        {"\0after\0"s, ""},
        {"/trailing/\0"s, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::image_name_from_cmdline(c.bytes), c.name) << c.bytes;
}

TEST(ProcessNames, TheRealProcFindsThisTestProgram) {
    char exe[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    const std::string path(exe, static_cast<std::size_t>(length));
    const auto name = platform::image_base_name(path);
    EXPECT_TRUE(platform::process_ids_by_name(std::string(name)).contains(platform::current_process_id()));
}

}  // namespace
