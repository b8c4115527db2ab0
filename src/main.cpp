// thevorn-overlay: the start-up log, the panic hook, the replay option, then the application.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/boot_log.hpp"
#include "app/run.hpp"
#include "shell/gtk/backend.hpp"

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
    const char* automation = std::getenv("THEVORN_AUTOMATION");
    options.automation = automation != nullptr && std::string(automation) == "1";
    for (const auto& arg : args) {
        if (arg == "--automation") options.automation = true;
    }

    app::boot_log("main: calling run()");
    int code = app::run(std::move(options));
    app::boot_log("main: run() returned (app exited)");
    return code;
}
