/*
 * Starts a shell app on real windows and lets a test drive it from the thread that turns GTK's
 * main loop. GTK and WebKit callbacks arrive only while that loop is turned, so waiting goes
 * through pump_until or pump_for instead of a plain sleep, and eval and wait_loaded are built on
 * the first. A test makes a TestApp, takes a window from its app, waits for the page and then
 * evaluates scripts in it. TestApp leaves its data folder behind when it ends.
 */
#pragma once
// Real GTK windows and WebKit pages for the shell tests: one app per test, the main loop pumped
// until a condition holds, scripts evaluated in a page with their promise awaited.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "../test_context.hpp"
#include "base/json.hpp"
#include "shell/app.hpp"
#include "shell/gtk/backend.hpp"
#include "web/embedded_assets.hpp"

namespace gtk_test {

// The condition is tested before the clock, so one that already holds gives true even with a limit
// of zero. It may turn the loop itself, as a condition that calls eval does.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        // Sleeps only when no event is waiting, so a backlog is worked off without pauses.
        if (!g_main_context_pending(nullptr)) g_usleep(1000);
    }
    return true;
}

inline void pump_for(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

inline WebKitWebView* view_of(shell::Window& window) {
    return static_cast<WebKitWebView*>(shell::gtk::webview_of(window));
}

// Runs an async function body in the page and gives its result as JSON text, or the error.
inline base::Result<base::Json> eval(shell::Window& window, const std::string& body,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    struct Out {
        bool done = false;
        std::optional<std::string> json;
        std::string error;
    };
    Out out;
    // With no world name given, the body runs in the page's own script world, so what it puts on
    // `window` is there for the page and for later calls.
    webkit_web_view_call_async_javascript_function(
        view_of(window), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                o->error = error != nullptr ? error->message : "no value";
                g_clear_error(&error);
            } else {
                // A body without a return value gives undefined, which has no JSON form; the
                // caller gets null for it.
                if (jsc_value_is_undefined(value)) {
                    o->json = "null";
                } else {
                    char* text = jsc_value_to_json(value, 0);
                    o->json = text != nullptr ? text : "null";
                    g_free(text);
                }
                g_object_unref(value);
            }
            o->done = true;
        },
        &out);
    if (!pump_until([&] { return out.done; }, limit)) return base::fail("script timed out");
    if (!out.json) return base::fail(out.error);
    auto parsed = base::parse_json_lenient(*out.json);
    if (!parsed) return base::fail("not JSON: " + *out.json);
    return *parsed;
}

// The address is required as well, because a view that has not begun to load also says it is not
// loading.
inline bool wait_loaded(shell::Window& window) {
    return pump_until([&] {
        WebKitWebView* view = view_of(window);
        return view != nullptr && !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
    });
}

// Removes a test folder that WebKit's helper processes may still be writing into or emptying (its
// storage and network processes outlive the view by a moment): a file that vanishes or appears
// mid-walk is no failure, the walk is simply tried again.
inline void remove_dir(const std::filesystem::path& dir) {
    // Tries 40 times, 50 ms apart, so for about two seconds; after that the folder stays and no
    // failure is reported.
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        if (!error && !std::filesystem::exists(dir, error)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline std::filesystem::path fresh_dir(const std::string& name) {
    // The process id keeps test programs that run at the same time out of each other's folders;
    // within one process the same name gives the same folder, emptied first.
    auto dir = std::filesystem::temp_directory_path() / ("thevorn-gtk-" + name + "-" + std::to_string(::getpid()));
    remove_dir(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline const shell::EmbeddedAssetData& pages() { return thevorn_overlay_lib::web::embedded_assets(); }

// The bridge module of the built pages, importable by its hashed name.
inline std::string bridge_module() {
    for (const auto& entry : pages().entries) {
        if (entry.key.starts_with("/assets/bridge-")) return std::string(entry.key);
    }
    return {};
}

// A script's first line: the bridge module as `b`.
inline std::string import_bridge() { return "const b = await import('" + bridge_module() + "');\n"; }

struct TestApp {
    std::shared_ptr<shell::App> app;
    std::filesystem::path data;

    TestApp(const std::string& name, std::vector<shell::WindowConfig> windows, shell::Builder builder = shell::Builder(),
            std::optional<std::filesystem::path> data_dir = std::nullopt,
            const std::function<void(shell::Context&)>& adjust = {}, shell::gtk::GtkOptions options = {}) {
        // A folder handed in is used as it is, without emptying, so a second app can find what the
        // first one stored.
        data = data_dir ? *data_dir : fresh_dir(name);
        shell::Context context = shell_test::context();
        context.windows = std::move(windows);
        context.local_data_dir = data / "local";
        context.webview_data_dir = data / "webview";
        context.local_file_folders = {"basemap", "cache/skinviewer"};
        context.assets = shell::AssetTable(pages());
        // Runs after the defaults are set, so it can replace any of them, and before the local
        // folder is created, so a changed path is the one that gets made.
        if (adjust) adjust(context);
        std::filesystem::create_directories(context.local_data_dir);
        builder.plugin_dialog().plugin_opener();
        options.dialogs_to_stderr = true;
        auto built = builder.build(std::move(context), shell::gtk::make_backend(options));
        EXPECT_TRUE(built);
        app = *built;
        auto started = app->start();
        EXPECT_TRUE(started) << (started ? "" : started.error());
    }
    ~TestApp() {
        for (auto& window : app->windows()) [[maybe_unused]] auto gone = window->destroy();
        // Gives the loop a moment to deal with what destroying the windows has queued, while the
        // app still exists.
        pump_for(std::chrono::milliseconds(50));
    }
};

inline shell::WindowConfig window_config(const std::string& label, const std::string& page = "index.html") {
    shell::WindowConfig config;
    config.label = label;
    config.page = page;
    config.width = 400;
    config.height = 300;
    return config;
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself.
#define SKIP_WITHOUT_PAGES()                                                             \
    do {                                                                                 \
        if (gtk_test::pages().entries.empty()) GTEST_SKIP() << "no pages built"; \
    } while (0)

}  // namespace gtk_test
