// The player-tracking sign-in windows in WebKit under Xvfb, against the tracking fake: the page
// asks for a window through its bridge; the Steam window catches the service's callback (link
// or 302) without loading it and without a bridge of its own, and "dino://login-ok" reaches the
// main page; the site window yields the cookie its page set, which never lands on disk in the
// clear; a window the user closes is reported once.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../shell/gtk/harness.hpp"
#include "app/app_config.hpp"
#include "app/command_binding.hpp"
#include "app/tracking_binding.hpp"
#include "shell/gtk/backend.hpp"
#include "state/app_state.hpp"
#include "store/data_dirs.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/credential_files.hpp"
#include "web/embedded_assets.hpp"

namespace {

using namespace std::chrono_literals;
namespace app = thevorn_overlay_lib::app;
using gtk_test::eval;
using gtk_test::import_bridge;
using gtk_test::pump_for;
using gtk_test::pump_until;
using thevorn_fakes::TrackingFake;


// True when any file below `dir` holds `secret`.
bool any_file_holds(const std::filesystem::path& dir, const std::string& secret) {
    // With the error_code overloads a missing folder does not throw: the loop body never runs and
    // the folder counts as holding nothing.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error); !error && it != std::filesystem::end(it);
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        // Reads the whole file as raw bytes, so the secret is found at any offset and across line
        // ends, but only in its plain form. An encrypted or encoded copy does not match, which is
        // what the callers want to tell apart.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(secret) != std::string::npos) return true;
    }
    return false;
}

// Runs the application with its real command handler against the tracking fake. Tests act through
// the main page: `invoke` sends a command over the bridge, the core opens the window labelled
// "vornpilot-login", and the outcome comes back as events that the page collects and `seen` reads.
class TrackingSignInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell::gtk::display_available()) GTEST_SKIP() << "no display";
        if (gtk_test::pages().entries.empty()) GTEST_SKIP() << "no pages built";
        home = gtk_test::fresh_dir("tracking-sign-in");
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The fake runs and has exported its origin before the application is built, so the
        // windows opened later lead to the fake.
        ASSERT_TRUE(fake.start());
        fake.export_origin();

        const auto local = thevorn_overlay_lib::store::local_data_dir();
        std::filesystem::create_directories(local);
        auto context = app::generated_context(shell::AssetTable(thevorn_overlay_lib::web::embedded_assets()), local);
        // Copied out now, because the context is moved into `build` below.
        webview_dir = context.webview_data_dir;
        shell::Builder builder;
        builder.plugin_opener().plugin_dialog();
        builder.manage(thevorn_overlay_lib::state::AppState::create());
        builder.invoke_handler(app::app_command_handler());
        shell::gtk::GtkOptions options;
        options.dialogs_to_stderr = true;
        auto built = builder.build(std::move(context), shell::gtk::make_backend(options));
        ASSERT_TRUE(built) << built.error();
        application = *built;
        ASSERT_TRUE(application->start());
        main = application->window("main");
        ASSERT_TRUE(main);
        // The page has to be loaded before the listeners go in, since a later load would wipe the
        // arrays on `window`.
        ASSERT_TRUE(gtk_test::wait_loaded(*main));
        // Both `listen` calls are awaited, so the listeners are in place before a test opens its
        // first window and no early event is missed.
        auto listening = eval(*main, import_bridge() + R"(
            window.__ok = []; window.__failed = [];
            await b.listen('dino://login-ok', e => window.__ok.push(e.payload));
            await b.listen('dino://login-failed', e => window.__failed.push(e.payload));
            return 1;)");
        ASSERT_TRUE(listening) << listening.error();
    }
    void TearDown() override {
        if (application) {
            // Open sign-ins are cancelled and the poller is stopped while the application's
            // windows still exist. The fake stops last, after the pump, so requests still under
            // way find it running.
            if (auto windows = app::sign_in_windows(*application)) windows->cancel();
            if (auto client = app::tracking_client(*application)) client->stop_poller();
            for (auto& window : application->windows()) [[maybe_unused]] auto gone = window->destroy();
            pump_for(100ms);
        }
        fake.stop();
        ::unsetenv("THEVORN_TRACKING_URL");
        ::unsetenv("THEVORN_TRANSLATE_URL");
        gtk_test::remove_dir(home);
    }

    base::Result<base::Json> invoke(const std::string& command, const std::string& args = "{}") {
        // `args` is pasted in as JavaScript source, not as JSON, so callers may write an object
        // literal such as {domain: '...'} with an unquoted key. The command's promise is awaited,
        // so the result is its final answer.
        return eval(*main, import_bridge() + "return await b.invoke('" + command + "', " + args + ");");
    }
    base::Json seen(const char* list) {
        auto got = eval(*main, std::string("return window.") + list + ";");
        // A failed evaluation gives an empty array, so a wait for a certain size simply goes on
        // polling.
        return got ? *got : base::Json::array();
    }
    std::shared_ptr<shell::Window> login_window() {
        auto window = application->window("vornpilot-login");
        // The application may still hand out a window that is already destroyed, so that case
        // gives nullptr too. Tests can then wait for nullptr as the sign that the window is gone.
        return window && !window->is_destroyed() ? window : nullptr;
    }
    std::string login_uri() {
        auto window = login_window();
        // WebKit reports a null address for a view that has not loaded anything, and this becomes
        // an empty string.
        const char* uri = window ? webkit_web_view_get_uri(gtk_test::view_of(*window)) : nullptr;
        return uri != nullptr ? uri : "";
    }

    TrackingFake fake;
    std::filesystem::path home;
    // Where WebKit keeps its data; searched for the site's cookie after a sign-in.
    std::filesystem::path webview_dir;
    std::shared_ptr<shell::App> application;
    std::shared_ptr<shell::Window> main;
};

TEST_F(TrackingSignInWindow, TheSteamWindowCatchesTheCallbackLinkAndThePageHearsOfIt) {
    // Keeps the sign-in page open until its link is clicked, which leaves time to inspect the
    // window.
    fake.set_sign_in_waits(true);
    auto opened = invoke("vornpilot_token_login");
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(pump_until([&] { return login_window() != nullptr; }));
    auto window = login_window();
    ASSERT_TRUE(gtk_test::wait_loaded(*window));
    EXPECT_EQ(login_uri(), fake.origin() + "/api/overlay/auth/steam");
    // The title is read from the GTK window around the view, so it is the one the user gets to
    // see.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(gtk_test::view_of(*window)));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "VornPilot — Steam");
    // An outside page gets no bridge to the core.
    auto bridge = eval(*window, "return typeof window.webkit?.messageHandlers?.thevorn;");
    // Optional chaining makes this "undefined" whichever part is absent: `webkit`, its message
    // handlers or the one named thevorn.
    ASSERT_TRUE(bridge) << bridge.error();
    EXPECT_EQ(*bridge, "undefined");
    // A second call only brings the window forward.
    ASSERT_TRUE(invoke("vornpilot_token_login"));
    // The same object as before, so no second window has replaced the first.
    EXPECT_EQ(login_window(), window);

    // The user follows the page's link to the callback, which the view never commits.
    auto committed = std::make_shared<std::vector<std::string>>();
    g_signal_connect_data(gtk_test::view_of(*window), "load-changed",
                          G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                              if (event != WEBKIT_LOAD_COMMITTED) return;
                              const char* uri = webkit_web_view_get_uri(view);
                              static_cast<std::vector<std::string>*>(data)->push_back(uri != nullptr ? uri : "");
                          }),
                          new std::shared_ptr<std::vector<std::string>>(committed),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::vector<std::string>>*>(data); },
                          G_CONNECT_DEFAULT);
    ASSERT_TRUE(eval(*window, "document.getElementById('continue').click(); return 1;"));
    ASSERT_TRUE(pump_until([&] { return seen("__ok").size() == 1; }, 15s)) << seen("__ok").dump();
    // The payload names the service that was signed in to, as its bare origin.
    EXPECT_EQ(seen("__ok")[0], fake.origin());
    EXPECT_TRUE(seen("__failed").empty());
    // Waited for separately, because the event may reach the page before the window is gone.
    EXPECT_TRUE(pump_until([&] { return login_window() == nullptr; }));
    EXPECT_TRUE(committed->empty()) << committed->front();
    auto state = invoke("vornpilot_state");
    ASSERT_TRUE(state) << state.error();
    // "token" marks this way of signing in; the site window further down ends in "legacy".
    EXPECT_EQ((*state)["authMode"], "token");
    EXPECT_EQ((*state)["tokenPresent"], true);
    // The token is kept protected, never in the clear, and the window's session left nothing.
    EXPECT_FALSE(any_file_holds(thevorn_overlay_lib::store::local_data_dir(), thevorn_fakes::kTrackingToken));
}

TEST_F(TrackingSignInWindow, TheSteamWindowCatchesARedirectToTheCallback) {
    fake.set_sign_in_redirect(true);
    // Nothing waits for a click here, so the window may come and go before the test could look at
    // it. Only the event and the window's absence are checked.
    ASSERT_TRUE(invoke("vornpilot_token_login"));
    ASSERT_TRUE(pump_until([&] { return seen("__ok").size() == 1; }, 15s));
    EXPECT_TRUE(pump_until([&] { return login_window() == nullptr; }));
    EXPECT_TRUE(seen("__failed").empty());
}

TEST_F(TrackingSignInWindow, TheSiteWindowYieldsItsCookieAndKeepsItOffTheDisk) {
    // The domain is passed with a trailing slash, while the event below carries the origin without
    // it, so the address is brought to its bare form on the way.
    auto opened = invoke("vornpilot_login", "{domain: '" + fake.origin() + "/'}");
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(pump_until([&] { return login_window() != nullptr; }));
    auto window = login_window();
    ASSERT_TRUE(gtk_test::wait_loaded(*window));
    EXPECT_EQ(login_uri(), fake.origin() + "/");
    // Signing in on the site sets its cookie in the window's own session.
    ASSERT_TRUE(eval(*window, "document.getElementById('sign-in').click(); return 1;"));
    ASSERT_TRUE(pump_until([&] { return seen("__ok").size() == 1; }, 20s)) << seen("__failed").dump();
    EXPECT_EQ(seen("__ok")[0], fake.origin());
    EXPECT_TRUE(pump_until([&] { return login_window() == nullptr; }));
    auto state = invoke("vornpilot_state");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["loggedIn"], true);
    EXPECT_EQ((*state)["authMode"], "legacy");
    // The fake knows the exact value its page sets, so the files can be searched for it. The
    // search comes after the window has closed, so a copy written during the sign-in or on closing
    // would be found as well.
    const std::string cookie = TrackingFake::cookie_value();
    EXPECT_FALSE(any_file_holds(webview_dir, cookie)) << "the webview data keeps the site's cookie";
    EXPECT_FALSE(any_file_holds(thevorn_overlay_lib::store::local_data_dir(), cookie));
}

TEST_F(TrackingSignInWindow, AWindowTheUserClosesIsReportedOnce) {
    fake.set_sign_in_waits(true);
    ASSERT_TRUE(invoke("vornpilot_token_login"));
    ASSERT_TRUE(pump_until([&] { return login_window() != nullptr; }));
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(gtk_test::view_of(*login_window())));
    // Asks the window to close, as its title bar button does, instead of destroying it. GTK
    // handles the request from the main loop, so the result has to be waited for.
    gtk_window_close(GTK_WINDOW(top));
    ASSERT_TRUE(pump_until([&] { return seen("__failed").size() == 1; }));
    pump_for(1500ms);  // the watcher's next passes stay silent
    // Comparing the whole list catches a second report as well as a different reason.
    EXPECT_EQ(seen("__failed"), base::Json::array({"cancelled"}));
    // Cancelling a sign-in says nothing.
    ASSERT_TRUE(invoke("vornpilot_login", "{domain: '" + fake.origin() + "'}"));
    ASSERT_TRUE(pump_until([&] { return login_window() != nullptr; }));
    // Ends the sign-in by command rather than through the window; unlike the user's closing it,
    // this must not be reported.
    ASSERT_TRUE(invoke("vornpilot_cancel_login"));
    EXPECT_TRUE(pump_until([&] { return login_window() == nullptr; }));
    pump_for(2500ms);
    // The list is not emptied in between, so it still holds the one entry from the first window
    // and a report of the cancelled one would make it two.
    EXPECT_EQ(seen("__failed"), base::Json::array({"cancelled"}));
}

}  // namespace
