// The whole program replacing itself under Xvfb: a sandbox copy is offered a signed update (the
// same program) by the loopback update site; the update gate installs it, the old process exits
// 0 once the new one reports its start, and the new one runs at the same path, removes
// "exe.old" at its own check and is offered nothing more.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "program_support.hpp"
#include "update_site.hpp"

namespace {

using namespace program_test;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The process whose whole command line is `program` (the updater starts it with no arguments).
pid_t process_running(const fs::path& program) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_file(entry.path() / "cmdline");
        if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
        if (cmdline == program.string()) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

TEST(ProgramUpdate, InstallsItselfAndTheNewProcessTakesOver) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display";
    Sandbox box("update");
    // A copy, never a second name of the build's file.
    fs::remove(box.program);
    fs::copy_file(THEVORN_OVERLAY_PROGRAM, box.program);
    // Without its debug sections, as a release ships it: with them the build's program is over
    // the 256 MiB an update may weigh.
    const std::string strip = "objcopy --strip-debug '" + box.program.string() + "'";
    ASSERT_EQ(std::system(strip.c_str()), 0) << strip;
    std::ifstream in(box.program, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    thevorn_fakes::UpdateSite site;
    ASSERT_TRUE(site.start());
    site.offer("0.2.115", "0.2.0", bytes);
    site.offer_once(true);

    Program first(box, {}, {"THEVORN_PLATFORM_URL=" + site.origin(),
                            "THEVORN_UPDATE_PUBLIC_KEY=" + site.signer().public_key_base64()});
    EXPECT_EQ(first.wait_exit(90s), 0) << first.transcript();
    EXPECT_EQ(site.downloads(), 1U);
    EXPECT_TRUE(contains(first.err(), "quit: the new version took over")) << first.transcript();

    pid_t next = -1;
    ASSERT_TRUE(wait_until([&] { return (next = process_running(box.program)) > 0; }, 10s)) << first.transcript();
    // Its own check removes the old file; it offers nothing more, so it stays.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(box.bin / "thevorn-overlay.exe.old"); }, 60s)) << first.transcript();
    EXPECT_TRUE(wait_until([&] { return main_window_of(next).has_value(); }, 60s)) << first.transcript();
    EXPECT_EQ(count_of(first.err(), "setup: complete"), 2U) << first.transcript();
    EXPECT_EQ(site.downloads(), 1U);
    EXPECT_EQ(::kill(next, 0), 0);
    ::kill(next, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return ::kill(next, 0) != 0; }, 20s));
}

}  // namespace
