// thevorn-overlay: the start-up log, the panic hook, the replay option, then the application.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/boot_log.hpp"
#include "app/run.hpp"
#include "base/log.hpp"
#include "shell/gtk/backend.hpp"

namespace {

// Only the end-to-end test build lets an outside driver (WebKitWebDriver) steer the pages, which
// hold the bridge; the shipped program has no way to turn it on.
bool automation_requested([[maybe_unused]] const std::vector<std::string>& args) {
#if defined(THEVORN_AUTOMATION_SWITCH)
    const char* env = std::getenv("THEVORN_AUTOMATION");
    if (env != nullptr && std::string(env) == "1") return true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--automation") return true;
    }
#endif
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Xlib must know about threads before any connection exists.
    shell::gtk::init_x11_threads();
    namespace app = thevorn_overlay_lib::app;
    app::boot_log_init();
    app::boot_log("main: start");
    app::install_panic_hook();

    std::vector<std::string> args(argv, argv + argc);
    const char* env = std::getenv("THEVORN_REPLAY");
    app::RunOptions options;
    options.args = args;
    options.replay_path = app::replay_option(env != nullptr ? std::optional<std::string>(env) : std::nullopt, args);
    options.automation = automation_requested(args);

    app::boot_log("main: calling run()");
    int code = app::run(std::move(options));
    app::boot_log("main: run() returned (app exited)");
    // The background threads live as long as the process and may still log or publish: the
    // process ends here with its output written, rather than tearing down the loggers and the
    // other statics under them (a replay that logged during that teardown crashed the exit).
    base::log::flush_all();
    std::fflush(nullptr);
    std::_Exit(code);
}
