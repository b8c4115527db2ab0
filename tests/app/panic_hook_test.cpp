// An exception that ends the process is reported with the name of the thread it happened on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/boot_log.hpp"
#include "base/thread.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = thevorn_overlay_lib::app;

// Behind a pointer, so the compiler cannot see that the noexcept caller always terminates.
void (*volatile g_thrower)() = [] { throw std::runtime_error("boom"); };
void through_noexcept() noexcept { g_thrower(); }

// The child of a death test: boot lines to a private file, the error box on standard error.
void prepare_child() {
    ::setenv("THEVORN_TEST", "1", 1);
    app::reset_boot_log_for_tests({fs::temp_directory_path() / ("thevorn-panic-" + std::to_string(::getpid()) + ".log")});
    app::install_panic_hook();
}

TEST(PanicHookDeathTest, TerminateNamesTheThreadItHappenedOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*run)();
        const char* expected;
    };
    const Case cases[] = {
        {"a thread of ours", [] { base::spawn_joinable("hotkeys", through_noexcept).join(); },
         "panic: thread 'hotkeys' panicked: boom"},
        {"a thread started elsewhere", [] { std::thread(through_noexcept).join(); },
         "panic: thread '<unnamed>' panicked: boom"},
        {"the main thread",
         [] {
             app::boot_log_init();
             through_noexcept();
         },
         "panic: thread 'main' panicked: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                prepare_child();
                c.run();
            },
            c.expected);
    }
}

TEST(ThreadName, IsTheNameTheThreadWasStartedWith) {
    std::string seen;
    base::spawn_joinable("settings-writer", [&] { seen = base::current_thread_name(); }).join();
    EXPECT_EQ(seen, "settings-writer");
    std::thread([&] { seen = base::current_thread_name(); }).join();
    EXPECT_EQ(seen, "<unnamed>");
}

}  // namespace
