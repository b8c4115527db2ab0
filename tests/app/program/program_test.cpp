/*
 * Runs the real program from start to exit and judges it by what it leaves outside itself: boot
 * logs, output, settings file, exit code and windows. A typical test makes a Sandbox, prepares
 * files in it, starts a Program, waits for a log line that marks the wanted stage, then acts and
 * checks. The program works on its own threads, so results that appear later are polled for. The
 * checks that something did not happen come after a line or an exit that shows the stage has
 * passed. Tests of a second start keep the first one alive in the same Sandbox.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "program_support.hpp"

namespace {

using namespace program_test;

// The message has to match from the stamp's bracket to the end of the line, so "setup: complete"
// is not found inside a longer message.
bool has_line(const fs::path& log, const std::string& message) {
    auto lines = lines_of(log);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with("] " + message); });
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "[seconds.mmm] message"
bool is_boot_line(const std::string& line) {
    // The shortest valid stamp, [0.000], has its bracket at index 6, which is why smaller
    // positions are refused.
    auto close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || close < 6) return false;
    auto stamp = line.substr(1, close - 1);
    auto dot = stamp.find('.');
    // The dot and three decimals make four characters: 12.345 has its dot at 2 and a length of 6.
    // A stamp that starts with the dot is refused.
    if (dot == std::string::npos || dot == 0 || stamp.size() - dot != 4) return false;
    return std::all_of(stamp.begin(), stamp.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body. It comes before the Sandbox, so a skipped test creates no folders.
#define SKIP_WITHOUT_DISPLAY()                                                    \
    do {                                                                         \
        const char* display = std::getenv("DISPLAY");                            \
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display"; \
    } while (0)

// lstat looks at the entry itself and does not follow a link. A path that cannot be examined gives
// 0, which no expected mode equals.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(Program, StartsLogsItsBootInFourPlacesAndShowsTheMainWindow) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("start");
    Program app(box, {});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(wait_until([&] { return contains(app.out(), "window main: page loaded"); })) << app.transcript();
    // The page can report as loaded before the window is mapped, so visibility is waited for
    // separately.
    ASSERT_TRUE(wait_until([&] {
        auto main = main_window_of(app.pid());
        return main && main->viewable;
    })) << "no visible main window of the program";

    // Full messages, in the order they must appear. The last log target is named by its relative
    // path, although the file itself is looked for in the sandbox's cwd.
    const std::vector<std::string> steps = {
        "init: exe=" + box.program.string() + " cwd=" + box.cwd.string(),
        "init: log target -> " + box.boot_logs()[0].string(),
        "init: log target -> " + box.boot_logs()[1].string(),
        "init: log target -> " + box.boot_logs()[2].string(),
        "init: log target -> startup.log",
        "main: start",
        "main: calling run()",
        "run: building the application",
        "setup: begin",
        "setup: dirs ok",
        "setup: showing main window",
        "setup: creating minimap",
        "setup: creating tray",
        "setup: complete",
    };
    for (const auto& log : box.boot_logs()) {
        SCOPED_TRACE(log.string());
        auto lines = lines_of(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].ends_with("] BOOT")) << lines[0];
        // A single BOOT line shows that one start wrote this log and that it was not opened anew
        // halfway.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.ends_with("] BOOT"); }), 1);
        EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), is_boot_line));
        // The steps in their order, each once.
        std::size_t at = 1;
        for (const auto& step : steps) {
            auto found = std::find_if(lines.begin() + static_cast<long>(at), lines.end(),
                                      [&](const auto& l) { return l.ends_with("] " + step); });
            // Stops the test before the position is computed from an iterator that found nothing.
            ASSERT_NE(found, lines.end()) << "missing or out of order: " << step;
            at = static_cast<std::size_t>(found - lines.begin()) + 1;
        }
    }
    // The log folder below temp is open to its owner alone.
    EXPECT_EQ(mode_of(box.temp / "TheVornZandriOverlay"), 0700u);
    EXPECT_TRUE(contains(app.err(), "TheVornZandriOverlay: main: start\n")) << app.transcript();
    EXPECT_TRUE(app.running());
}

// A Wayland desktop names its compositor in WAYLAND_DISPLAY, and GTK would take it over X11;
// the game's window lives on XWayland there. The program never even knocks at the compositor's
// socket: it opens its windows on the X display.
TEST(Program, UsesTheX11DisplayWhereAWaylandOneIsNamed) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("wayland");
    // Wayland clients look up the name in WAYLAND_DISPLAY below XDG_RUNTIME_DIR, so a socket at
    // this path is the one a toolkit would try.
    const fs::path socket_path = box.runtime / "wayland-test";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A Unix socket address has a short fixed buffer for the path, 108 bytes on Linux; a longer
    // path would be cut and name another file.
    ASSERT_LT(socket_path.string().size(), sizeof(address.sun_path));
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The socket listens before the program starts, so even its earliest attempt to connect would
    // be counted.
    ASSERT_EQ(::listen(listener, 8), 0);
    // Whoever connects is counted and turned away at once, so a toolkit that tries the
    // compositor goes on to X11 instead of waiting for an answer.
    std::atomic<int> knocks{0};
    std::atomic<bool> done{false};
    std::string knocked_by;  // the door thread's alone until it is joined
    std::thread door([&] {
        while (!done.load()) {
            pollfd waiting{listener, POLLIN, 0};
            // The 50 ms timeout brings the loop back to the done flag; a blocking accept would
            // keep the thread from ever being joined.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            ++knocks;
            ucred who{};
            socklen_t size = sizeof(who);
            // The kernel names the process at the other end, so a failure can say who connected.
            // The entry in /proc separates arguments with zero bytes, replaced by spaces for the
            // message.
            if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0) {
                std::string command = read_file("/proc/" + std::to_string(who.pid) + "/cmdline");
                std::replace(command.begin(), command.end(), '\0', ' ');
                knocked_by += command + "; ";
            }
            ::close(peer);
        }
    });

    Program app(box, {}, {"WAYLAND_DISPLAY=wayland-test", "XDG_SESSION_TYPE=wayland"});
    // Results are kept in variables and asserted after the join. A failing ASSERT returns from the
    // test at once, and destroying a thread that is still joinable ends the whole test process.
    const bool up = wait_until([&] { return has_line(box.boot_logs()[0], "setup: complete"); });
    const bool shown = up && wait_until([&] {
        auto main = main_window_of(app.pid());
        return main && main->viewable;
    });
    done.store(true);
    // After the join the door thread's string can be read without a lock.
    door.join();
    ::close(listener);
    ASSERT_TRUE(up) << app.transcript();
    EXPECT_TRUE(shown) << "no main window on the X display";
    EXPECT_EQ(knocks.load(), 0) << "the compositor's socket was tried by " << knocked_by;
}

// An imagery basemap chosen in an earlier run goes back to the community render at start: one
// Info line naming it, and the settings file rewritten by the writer.
TEST(Program, StartPinsAnImageryBasemapToTheCommunityRender) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("pin");
    const fs::path settings = box.roaming / "TheVornZandriOverlay" / "settings.json";
    fs::create_directories(settings.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts and reads it.
    std::ofstream(settings) << R"({"map": {"basemap": "vornmaps_dark"}})";
    Program app(box, {});
    ASSERT_TRUE(wait_until([&] { return contains(app.err() + app.out(), "setup: complete"); })) << app.transcript();
    const std::string all = app.out();
    std::size_t lines = 0;
    // The first search wants the old basemap named as well; the following ones accept any further
    // lock line. A start that pinned twice would count 2, and one that named the wrong basemap 0.
    for (std::size_t at = all.find("basemap locked to kestrow (was vornmaps_dark)"); at != std::string::npos;
         at = all.find("basemap locked to kestrow", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << app.transcript();
    // The file is written apart from the log line, so the new value may show up a little later.
    EXPECT_TRUE(wait_until([&] { return contains(read_file(settings), "\"basemap\": \"kestrow\""); }))
        << read_file(settings);
}

TEST(Program, SecondStartHandsItsDeepLinkToTheFirstAndEnds) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("second");
    Program first(box, {});
    ASSERT_TRUE(wait_until([&] { return contains(first.out(), "window main: page loaded"); })) << first.transcript();
    std::optional<ClientWindow> main;
    // Keeps the window found by the last poll, since its id is needed to minimise it.
    ASSERT_TRUE(wait_until([&] { return (main = main_window_of(first.pid())) && main->viewable; }));
    // Minimised first, so the hand-over has to bring it back.
    ASSERT_TRUE(iconify(main->id));
    // Minimising is a request to the window manager. Without this wait the check for the window's
    // return could pass before it had gone.
    ASSERT_TRUE(wait_until([&] {
        auto now = main_window_of(first.pid());
        return now && !now->viewable;
    })) << "the window manager did not minimise the window";

    Program second(box, {"thevornzandri-map://auth?code=1"});
    // The second process ends by itself with code 0 once its arguments are handed over; that it
    // never began its setup is checked below.
    EXPECT_EQ(second.wait_exit(), 0) << second.transcript();
    EXPECT_TRUE(contains(second.err(), "run: handed the arguments to the running instance")) << second.transcript();
    EXPECT_FALSE(contains(second.err(), "setup: begin"));

    // The log gives the number of links and not their text, which keeps the code inside them out
    // of it.
    EXPECT_TRUE(wait_until([&] { return contains(first.out(), "deep link received (1 url(s))"); }))
        << first.transcript();
    EXPECT_TRUE(wait_until([&] {
        auto now = main_window_of(first.pid());
        return now && now->viewable;
    })) << "the main window did not come back";
    EXPECT_TRUE(first.running());
    // The sign-in code never reaches a log.
    EXPECT_FALSE(contains(first.out(), "code=1"));
}

// The lock lives under the local data folder: a start with another XDG_RUNTIME_DIR, or none,
// still finds the running instance instead of starting a second one on the same data.
TEST(Program, SecondStartFindsTheFirstWhateverItsRuntimeFolder) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("runtime");
    Program first(box, {});
    ASSERT_TRUE(wait_until([&] { return contains(first.out(), "window main: page loaded"); })) << first.transcript();
    const fs::path other_runtime = box.root / "other-runtime";
    fs::create_directories(other_runtime);
    ::chmod(other_runtime.c_str(), 0700);

    int handed = 0;
    // An entry with an equals sign sets the variable, a bare name removes it: first another
    // folder, then none at all.
    for (const auto& env : std::vector<std::vector<std::string>>{{"XDG_RUNTIME_DIR=" + other_runtime.string()},
                                                                 {"XDG_RUNTIME_DIR"}}) {
        SCOPED_TRACE(env[0]);
        Program second(box, {"thevornzandri-map://auth?code=2"}, env);
        EXPECT_EQ(second.wait_exit(), 0) << second.transcript();
        EXPECT_TRUE(contains(second.err(), "run: handed the arguments to the running instance")) << second.transcript();
        EXPECT_FALSE(contains(second.err(), "setup: begin")) << second.transcript();
        // The first instance's output keeps growing over both rounds, so the expected number of
        // links is 1 after the first and 2 after the second.
        ++handed;
        EXPECT_TRUE(wait_until([&] {
            const std::string out = first.out();
            std::size_t count = 0;
            for (auto at = out.find("deep link received (1 url(s))"); at != std::string::npos;
                 at = out.find("deep link received (1 url(s))", at + 1)) {
                ++count;
            }
            // Equality rather than at least: a link delivered twice would fail as well.
            return count == static_cast<std::size_t>(handed);
        })) << first.transcript();
    }
    EXPECT_TRUE(first.running());
}

// Ten links of 120 KB are more than a hand-over carries. The lock decides all the same: the
// second start is refused with a log line and ends, and no second instance runs on the data.
TEST(Program, OversizedHandOverIsRefusedAndNoSecondInstanceRuns) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("oversized");
    Program first(box, {});
    ASSERT_TRUE(wait_until([&] { return contains(first.out(), "window main: page loaded"); })) << first.transcript();

    std::vector<std::string> links;
    // Linux limits a single argument to 128 KB, so 120 KB passes, while ten of them come to about
    // 1.2 MB. The links must get through the process start for the hand-over to be what refuses
    // them.
    for (char c = 'a'; c < 'a' + 10; ++c) links.push_back("thevornzandri-map://auth?code=" + std::string(120 * 1024, c));
    Program second(box, links);
    // If the system itself had refused the arguments there would be no process, and the checks
    // below would say nothing about the hand-over.
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_TRUE(contains(second.err(), "run: another instance is running and did not take this start: "
                                       "the arguments are too large to hand over"))
        << second.err().substr(0, 2000);
    EXPECT_FALSE(contains(second.err(), "setup: begin"));
    EXPECT_FALSE(contains(second.out(), "setup"));
    EXPECT_FALSE(main_window_of(second.pid()));

    // The first goes on, given nothing; a start that fits is still handed over.
    EXPECT_TRUE(first.running());
    // A refused hand-over must not arrive in part either: not one of the ten links may show up.
    EXPECT_FALSE(contains(first.out(), "deep link received"));
    Program third(box, {"thevornzandri-map://auth?code=3"});
    EXPECT_EQ(third.wait_exit(), 0) << third.transcript();
    EXPECT_TRUE(wait_until([&] { return contains(first.out(), "deep link received (1 url(s))"); }))
        << first.transcript();
}

// Data folders the program may read but not write: it starts all the same (the tray's icon goes
// to a folder of the session) and reports the saves that fail.
TEST(Program, ReadOnlyDataFoldersStillStartAndReportFailedSaves) {
    SKIP_WITHOUT_DISPLAY();
    // Root writes past file permissions, so as root the test needs setpriv to drop that right;
    // without it the folders would not be read-only for the program.
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to start without root's file rights";
    Sandbox box("read-only");
    const fs::path roaming = box.roaming / "TheVornZandriOverlay";
    const fs::path local = box.local / "TheVornZandriOverlay";
    // The subfolders are created beforehand too, so that the program finds the folders it needs
    // and what remains to fail is the writing.
    std::vector<fs::path> folders{roaming / "trails", local / "logs", local / "cache", local / "basemap", roaming, local};
    for (const auto& folder : folders) fs::create_directories(folder);
    // An imagery basemap, which the start pins back to the community render: a save at start.
    const std::string stored = R"({"map": {"basemap": "vornmaps_dark"}, "minimap": {"click_to_expand_default_off": true},
        "corvanth": {"prime_panel_default_enabled_v1": true}, "clock": {"war_overlay_default_v1": true}})";
    // Written before the permissions change, since no file can be created in a folder with mode
    // 0555.
    std::ofstream(roaming / "settings.json") << stored;
    for (const auto& folder : folders) ::chmod(folder.c_str(), 0555);

    Program app(box, {}, {}, FileAccess::AsAUser);
    ASSERT_TRUE(wait_until([&] { return contains(app.out(), "window main: page loaded"); })) << app.transcript();
    EXPECT_TRUE(has_line(box.boot_logs()[0], "setup: complete")) << read_file(box.boot_logs()[0]);
    // The pin's save cannot land and says so; the file stays as it was.
    EXPECT_TRUE(wait_until([&] { return contains(app.out(), "settings save failed"); })) << app.transcript();
    EXPECT_TRUE(app.running());
    // Compared byte for byte: a failed save must neither truncate the file nor leave a
    // half-written one in its place.
    EXPECT_EQ(read_file(roaming / "settings.json"), stored);
    ::kill(app.pid(), SIGTERM);
    // The failed saves do not turn into a failure code; an ordinary quit still ends with 0.
    EXPECT_EQ(app.wait_exit(), 0) << app.transcript();
    // Files in a folder without write permission cannot be deleted by an ordinary user, so the
    // Sandbox could not clean up without this.
    for (const auto& folder : folders) ::chmod(folder.c_str(), 0755);
}

TEST(Program, ReplayFileComesFromTheArgumentOrTheEnvironment) {
    SKIP_WITHOUT_DISPLAY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::optional<std::string> expected;
    };
    // The argument wins over the variable even when it has no value: a trailing --replay leaves no
    // replay file, although the environment names one.
    const std::vector<Case> cases = {
        {"argument", {"--replay", "/tmp/ruta con espacio.txt"}, {}, "/tmp/ruta con espacio.txt"},
        {"environment", {}, {"THEVORN_REPLAY=/tmp/from-env.txt"}, "/tmp/from-env.txt"},
        {"argument beats environment", {"--replay", "/tmp/arg.txt"}, {"THEVORN_REPLAY=/tmp/from-env.txt"},
         "/tmp/arg.txt"},
        {"trailing option clears it", {"--replay"}, {"THEVORN_REPLAY=/tmp/from-env.txt"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name every round is fine: Program and Sandbox are destroyed at the end of an
        // iteration, in that order, before the next round creates the folders again.
        Sandbox box("replay");
        Program app(box, c.args, c.env);
        const auto log = box.boot_logs()[2];
        // The replay line belongs to the setup, so once this line is there the log can be read a
        // single time, for the missing line too.
        ASSERT_TRUE(wait_until([&] { return has_line(log, "setup: complete"); })) << app.transcript();
        const auto text = read_file(log);
        if (c.expected) {
            EXPECT_TRUE(has_line(log, "setup: replay file " + *c.expected)) << text;
        } else {
            EXPECT_FALSE(contains(text, "setup: replay file")) << text;
        }
    }
}

// Lines of `log` whose message begins with each step, in their order, each after the one before.
::testing::AssertionResult has_steps_in_order(const fs::path& log, const std::vector<std::string>& steps) {
    auto lines = lines_of(log);
    auto at = lines.begin();
    for (const auto& step : steps) {
        // Matches the beginning of the message, unlike has_line, so "run error: create" finds a
        // line that goes on with a path.
        at = std::find_if(at, lines.end(), [&](const std::string& l) {
            auto close = l.find("] ");
            return close != std::string::npos && l.compare(close + 2, step.size(), step) == 0;
        });
        if (at == lines.end()) return ::testing::AssertionFailure() << "missing or out of order: " << step;
        // Moves past the match, so a step listed twice would need two lines.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

TEST(Program, InterruptAndTerminateQuitThroughTheQuitPath) {
    SKIP_WITHOUT_DISPLAY();
    // Both signals must take the same way out; the name is part of the quit line expected below.
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        Sandbox box("signal");
        Program app(box, {});
        const auto log = box.boot_logs()[2];
        ASSERT_TRUE(wait_until([&] { return has_line(log, "setup: complete"); })) << app.transcript();
        ASSERT_EQ(::kill(app.pid(), number), 0);
        // Code 0 shows that the program caught the signal and left by itself. Killed by it,
        // wait_exit would give 143 for SIGTERM or 130 for SIGINT.
        EXPECT_EQ(app.wait_exit(), 0) << app.transcript();
        // Saving comes between the signal and the return of run(), so a quit that skips it fails
        // here.
        EXPECT_TRUE(has_steps_in_order(log, {"BOOT", "setup: complete", std::string("quit: ") + name + " received",
                                             "quit: saved settings and waypoints",
                                             "main: run() returned (app exited)"}))
            << read_file(log);
    }
}

// The replay thread lives as long as the process: 1.2 s after its last sample it logs "replay
// finished". Quits timed so that the program's end meets that line end with code 0, never with
// the thread logging into loggers torn down under it.
TEST(Program, AQuitAsTheReplayEndsEndsWithCodeZero) {
    SKIP_WITHOUT_DISPLAY();
    // Spread over the last second before the replay's closing line, because how long the shutdown
    // takes is not known. A later offset lets a quick shutdown meet that line, an earlier one a
    // slow shutdown.
    for (const auto offset : {200ms, 400ms, 600ms, 800ms, 1000ms}) {
        SCOPED_TRACE(offset.count());
        Sandbox box("replay-quit");
        const fs::path walk = box.home / "walk.txt";
        // Two different positions, hence two samples to wait for.
        std::ofstream(walk) << "Lat: 297950.5 Long: -349044.3 Alt: 1200.0\nLat: 296950.5 Long: -349044.3 Alt: 1200.0\n";
        Program app(box, {"--replay", walk.string()});
        const auto samples = [&] {
            const std::string out = app.out();
            std::size_t n = 0;
            for (auto at = out.find("replay sample: "); at != std::string::npos; at = out.find("replay sample: ", at + 1)) ++n;
            return n;
        };
        // The second sample is the last one, so the offset runs from there, give or take the 50 ms
        // between polls.
        ASSERT_TRUE(wait_until([&] { return samples() == 2; }, 60s)) << app.transcript();
        std::this_thread::sleep_for(offset);
        ASSERT_EQ(::kill(app.pid(), SIGINT), 0);
        // A crash during the shutdown shows up in the code: a segmentation fault, signal 11, would
        // give 139.
        EXPECT_EQ(app.wait_exit(), 0) << app.transcript();
        EXPECT_TRUE(has_line(box.boot_logs()[2], "main: run() returned (app exited)")) << read_file(box.boot_logs()[2]);
    }
}

TEST(Program, RunErrorGoesToTheBootLogAndTheErrorBoxThenEndsWithAFailureCode) {
    Sandbox box("nodisplay");
    // The bare name removes DISPLAY from the child's environment. The test therefore needs no
    // display itself and is not skipped without one.
    Program app(box, {}, {"DISPLAY"});
    EXPECT_EQ(app.wait_exit(), 1) << app.transcript();
    const auto logs = box.boot_logs();
    // The complete text of the box: title, heading, message and the list of logs, the last of them
    // by its relative name. A change in wording or line breaks fails here.
    const std::string expected_box = "The Vorn Zandri Overlay - Error\nThe Vorn Zandri Overlay\n\n"
                                     "No se pudo iniciar la app:\ncannot open the display\n\nLogs:\n" +
                                     logs[0].string() + "\n" + logs[1].string() + "\n" + logs[2].string() +
                                     "\nstartup.log\n";
    EXPECT_TRUE(contains(app.err(), expected_box)) << app.transcript();
    for (const auto& log : logs) {
        // The failure is written to all four logs, and run() still returns in the normal way
        // afterwards.
        EXPECT_TRUE(has_line(log, "run error: cannot open the display")) << read_file(log);
        EXPECT_TRUE(has_line(log, "main: run() returned (app exited)")) << read_file(log);
    }
}

TEST(Program, DataFoldersThatCannotBeCreatedFailTheStartWithAnErrorBoxAndCode1) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("folders");
    // A plain file where a folder of the path should be: creation fails even for root.
    const fs::path blocker = box.root / "file-not-folder";
    std::ofstream(blocker) << "x";
    // With LOCALAPPDATA removed the data folder is taken from XDG_DATA_HOME, which leads through
    // the plain file and therefore cannot be created.
    Program app(box, {}, {"LOCALAPPDATA", "XDG_DATA_HOME=" + (blocker / "share").string()});
    EXPECT_EQ(app.wait_exit(), 1) << app.transcript();
    // The message names the folder that failed, which also shows that the path came from
    // XDG_DATA_HOME.
    EXPECT_TRUE(contains(app.err(), "The Vorn Zandri Overlay - Error\nThe Vorn Zandri Overlay\n\n"
                                    "No se pudo iniciar la app:\ncreate " +
                                        (blocker / "share/TheVornZandriOverlay").string()))
        << app.transcript();
    // The log beside the executable does not depend on the local data folder, which this start
    // lacks.
    const auto log = box.boot_logs()[0];
    // The quit path runs even though the setup broke off: the save comes before the error is
    // reported, and run() returns after it.
    EXPECT_TRUE(has_steps_in_order(log, {"setup: begin", "quit: saved settings and waypoints", "run error: create",
                                         "main: run() returned (app exited)"}))
        << read_file(log);
}

TEST(Program, ReplayOfAFolderLogsOneErrorAndTheProgramGoesOn) {
    SKIP_WITHOUT_DISPLAY();
    Sandbox box("replay-folder");
    Program app(box, {"--replay", box.home.string()});
    // The folder exists, so the failure carries the system's text for reading a directory rather
    // than for a missing file.
    ASSERT_TRUE(wait_until([&] { return contains(app.out(), "replay: cannot read " + box.home.string() + ": Is a directory"); }))
        << app.transcript();
    const auto log = box.boot_logs()[2];
    ASSERT_TRUE(wait_until([&] { return has_line(log, "setup: complete"); })) << read_file(log);
    // The replay's failure stays an ordinary log line: no panic in the log, no error box, and the
    // program still runs after its setup.
    EXPECT_FALSE(contains(read_file(log), "panic")) << read_file(log);
    EXPECT_FALSE(contains(app.err(), "La app falló")) << app.transcript();
    EXPECT_TRUE(app.running());
}

}  // namespace
