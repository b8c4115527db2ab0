#include "app/run.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/app_config.hpp"
#include "app/command_binding.hpp"
#include "app/community_client.hpp"
#include "app/maproom_client.hpp"
#include "app/events.hpp"
#include "app/setup_hook.hpp"
#include "app/kept_membership.hpp"
#include "app/minimap_supervisor.hpp"
#include "app/overlay_host.hpp"
#include "app/tray.hpp"
#include "app/webview_mem.hpp"
#include "app/boot_log.hpp"
#include "app/position_pipeline.hpp"
#include "app/quit_paths.hpp"
#include "app/tracking_binding.hpp"
#include "app/ui_locale.hpp"
#include "app/voice_host.hpp"
#include "app/window_registry.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "shell/deep_link.hpp"
#include "shell/gtk/backend.hpp"
#include "store/data_dirs.hpp"
#include "telemetry/telemetry_switch.hpp"
#include "update/relaunch.hpp"
#include "web/embedded_assets.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

std::atomic<bool> g_quitting{false};

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

struct ContextJob {
    std::filesystem::path local_data_dir;
    std::optional<shell::Context> context;
    std::string panic;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = generated_context(shell::AssetTable(web::embedded_assets()), job->local_data_dir);
    } catch (const std::exception& error) {
        job->panic = error.what();
    } catch (...) {
        job->panic = "unknown exception";
    }
    return nullptr;
}

// Runs the context building on its own thread with an 8 MiB stack and waits for it.
base::Result<shell::Context> run_generated_context(const std::filesystem::path& local_data_dir) {
    ContextJob job{local_data_dir, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int created = pthread_create(&thread, &attr, build_context, &job);
    pthread_attr_destroy(&attr);
    if (created != 0) return base::fail("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "the generated context panicked during its creation: %s\n", job.panic.c_str());
        std::fflush(stderr);
        std::exit(101);
    }
    return std::move(*job.context);
}

base::Status default_setup(shell::App& app, std::optional<std::string> replay) {
    if (auto started = setup_hook(app, std::move(replay), program_setup_services()); !started) return started;
    // A program started by the updater tells the old one that it runs; the old one then leaves.
    update::report_good_start();
    return base::ok();
}

}  // namespace

std::optional<std::string> replay_option(const std::optional<std::string>& env_value,
                                         const std::vector<std::string>& args) {
    std::optional<std::string> path = env_value;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--replay") continue;
        if (i + 1 < args.size()) {
            path = args[i + 1];
            ++i;
        } else {
            path.reset();
        }
    }
    return path;
}

void set_quitting(bool value) { g_quitting.store(value); }
bool quitting() { return g_quitting.load(); }

void close_to_tray(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::CloseRequested) {
        if (window.label() == "main" && !quitting()) {
            event.prevent_close = true;
            app_logger()->info("main window: hide (X to tray)");
            [[maybe_unused]] auto hidden = window.hide();
            if (auto host = overlay_host(app)) schedule_webview_trim(*host, "main");
        }
        return;
    }
    if (event.kind == shell::WindowEventKind::Destroyed) {
        if (auto handle = window.native_handle()) {
            unregister_window(window.label(), *handle);
        }
    }
}

void single_instance_handler(shell::App& app, const std::vector<std::string>& args, const std::string&) {
    app.deliver_deep_links(args);
    show_main_window(app);
}

int run(RunOptions options) {
    boot_log("run: building the application");
    const auto local = store::local_data_dir();
    shell::Builder builder(options.args);
    // Under the local data folder: every start of the user computes it alike, whatever its
    // XDG_RUNTIME_DIR, so a second start always finds the first.
    builder.plugin_single_instance(kIdentifier, single_instance_handler, local);
    if (builder.handed_over()) {
        boot_log("run: handed the arguments to the running instance");
        return 0;
    }
    if (!builder.refused().empty()) {
        // The running instance keeps the data folders to itself; this start ends unrun.
        boot_log(fmt::format("run: another instance is running and did not take this start: {}", builder.refused()));
        return 1;
    }
    builder.plugin_deep_link().plugin_log(local / "logs", kLogFileName).plugin_dialog().plugin_opener().plugin_process();
    builder.on_window_event(close_to_tray);
    // Kept here as well: the quit path below must reach it whatever the framework holds.
    auto state = state::AppState::create();
    builder.manage(state);
    // Before GTK starts and before any web process: their own strings in the chosen language.
    apply_interface_language(state->settings->tree.with([](const base::Json& tree) { return interface_language(tree); }));
    // A restart replaces the process and never reaches the flush after the loop.
    builder.on_before_restart([state] { flush_state_on_quit(*state); });
    builder.invoke_handler(options.command_handler ? options.command_handler : app_command_handler());
    auto setup = options.setup ? options.setup : default_setup;
    builder.setup([setup, replay = options.replay_path](shell::App& app) { return setup(app, replay); });

    auto context = run_generated_context(local);
    if (!context) {
        base::report_panic("main", context.error());
        return 101;
    }
    const char* test = std::getenv("THEVORN_TEST");
    shell::gtk::GtkOptions gtk_options;
    gtk_options.automation = options.automation;
    gtk_options.dialogs_to_stderr = test != nullptr && *test != '\0';
    if (const char* save = std::getenv("THEVORN_TEST_SAVE_DIR"); gtk_options.dialogs_to_stderr && save != nullptr) {
        gtk_options.save_folder = save;
    }
    auto app = builder.build(std::move(*context), shell::gtk::make_backend(gtk_options));
    std::optional<QuitSignals> signals;
    if (app) signals.emplace([weak = std::weak_ptr<shell::App>(*app)] {
        if (auto running = weak.lock()) running->exit(0);
    });
    base::Result<int> result = app ? (*app)->run() : base::Result<int>(base::fail(app.error()));
    // The voice host's page must not outlive the application it talks to.
    end_voice_host();
    flush_state_on_quit(*state);
    if (!result) {
        boot_log(fmt::format("run error: {}", result.error()));
        show_error_box(fmt::format("No se pudo iniciar la app:\n{}", result.error()));
        // A start that failed must not look like a clean exit to whoever started the program.
        return 1;
    }
    return *result;
}

}  // namespace thevorn_overlay_lib::app
