// What the application's context gives every window on the real backend: the default icon, the
// document-start script of its own pages, and the window coming back from the taskbar.
#include <httplib.h>

#include <array>
#include <thread>

#include "harness.hpp"

namespace {

using namespace gtk_test;

GtkWindow* toplevel_of(shell::Window& window) {
    return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_of(window))));
}

TEST(GtkContext, EveryWindowGetsTheDefaultIcon) {
    TestApp t("icon", {window_config("main"), window_config("vornpilot-login", "about:blank")});
    auto later = t.app->create_window(window_config("minimap", "minimap.html"));
    ASSERT_TRUE(later);
    for (const char* label : {"main", "vornpilot-login", "minimap"}) {
        SCOPED_TRACE(label);
        GdkPixbuf* icon = gtk_window_get_icon(toplevel_of(*t.app->window(label)));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 48);
        EXPECT_EQ(gdk_pixbuf_get_height(icon), 48);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
        // The pixels are the context's: red on the left, blue on the right.
        const guint8* pixels = gdk_pixbuf_read_pixels(icon);
        const int stride = gdk_pixbuf_get_rowstride(icon);
        const guint8* left = pixels + 20 * stride + 5 * 4;
        const guint8* right = pixels + 20 * stride + 40 * 4;
        EXPECT_EQ((std::array<int, 4>{left[0], left[1], left[2], left[3]}), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ((std::array<int, 4>{right[0], right[1], right[2], right[3]}), (std::array<int, 4>{0, 0, 255, 255}));
    }
}

TEST(GtkContext, AnIconOfTheWrongSizeIsLeftOut) {
    TestApp t("bad-icon", {window_config("main")}, shell::Builder(), std::nullopt, [](shell::Context& context) {
        context.default_window_icon.width = 47;  // 48x48 pixels handed over as 47 wide
    });
    EXPECT_EQ(gtk_window_get_icon(toplevel_of(*t.app->window("main"))), nullptr);
}

TEST(GtkContext, StartScriptRunsBeforeThePagesOwnCodeInOurPagesOnly) {
    SKIP_WITHOUT_PAGES();
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>remote sign-in</body></html>", "text/html");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string remote = "http://127.0.0.1:" + std::to_string(port) + "/";

    // What the page's own code saw when it first ran is kept beside what it sees now.
    const std::string script = R"(globalThis.__testOrigins = Object.freeze({community: 'http://127.0.0.1:4567'});
        globalThis.__seenAtStart = document.readyState + ':' + (document.scripts.length === 0);)";
    TestApp t("start-script",
              {window_config("main"), window_config("vornpilot-login", remote), window_config("other")},
              shell::Builder(), std::nullopt, [&](shell::Context& context) { context.pages.start_script = script; });
    for (const char* label : {"main", "vornpilot-login", "other"}) ASSERT_TRUE(wait_loaded(*t.app->window(label)));

    const std::string probe = "return {origins: globalThis.__testOrigins ?? null, start: globalThis.__seenAtStart ?? null};";
    auto own = eval(*t.app->window("main"), probe);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ((*own)["origins"]["community"], "http://127.0.0.1:4567");
    EXPECT_EQ((*own)["start"], "loading:true");  // before any script of the page
    // Only the top frame: a frame inside our own page goes without.
    auto framed = eval(*t.app->window("main"), R"(
        const frame = document.createElement('iframe');
        frame.src = 'hud.html';
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
        document.body.appendChild(frame);
        await loaded;
        return {frame: frame.contentWindow.__testOrigins ?? null, top: !!globalThis.__testOrigins};)");
    ASSERT_TRUE(framed) << framed.error();
    EXPECT_TRUE((*framed)["frame"].is_null());
    EXPECT_EQ((*framed)["top"], true);
    // A window without the bridge never gets it, whether it shows a remote page or one of ours.
    for (const char* label : {"vornpilot-login", "other"}) {
        SCOPED_TRACE(label);
        auto seen = eval(*t.app->window(label), probe);
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_TRUE((*seen)["origins"].is_null());
    }
    server.stop();
    serving.join();
}

TEST(GtkContext, PageCodeReadsTheInjectedOrigin) {
    SKIP_WITHOUT_PAGES();
    // The pages' own site module takes the platform's origin from the global this script sets;
    // the main page names the platform's host in its texts.
    const std::string script = R"(Object.defineProperty(globalThis, '__thevornOrigins', {value: Object.freeze({
        community: 'http://127.0.0.1:4567', tracking: 'http://127.0.0.1:4568'})});)";
    // Just enough of the core for the main page to reach its sign-in gate.
    shell::Builder builder;
    builder.invoke_handler([](shell::App&, const shell::Invocation& call, const shell::Responder& answer) {
        if (call.command == "overlay_update_status") {
            answer.resolve({{"currentVersion", "0.2.114"}, {"latestVersion", "0.2.114"}, {"minVersion", "0.2.100"},
                            {"updateRequired", false}, {"updateAvailable", false}, {"downloadUrl", nullptr},
                            {"notes", nullptr}, {"error", nullptr}});
            return true;
        }
        if (call.command == "corvanth_auth_state") {
            answer.resolve({{"loggedIn", false}, {"guildMember", false}, {"onCorvanthServer", false},
                            {"user", nullptr}, {"error", nullptr}});
            return true;
        }
        if (call.command == "get_settings") {
            answer.resolve({{"language", "es"}});
            return true;
        }
        return false;
    });
    TestApp t("site-origins", {window_config("main")}, std::move(builder), std::nullopt,
              [&](shell::Context& context) { context.pages.start_script = script; });
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    std::string text;
    EXPECT_TRUE(pump_until([&] {
        auto r = eval(*main, "return document.body.innerText;");
        if (r && r->is_string()) text = r->get<std::string>();
        return text.find("127.0.0.1:4567") != std::string::npos;
    }, std::chrono::seconds(10))) << text << eval(*main, "return document.documentElement.outerHTML;").value_or("?").dump();
    EXPECT_EQ(text.find("platform.example"), std::string::npos) << text;
}

TEST(GtkContext, MinimisedWindowComesBack) {
    TestApp t("unminimise", {window_config("main")});
    auto main = t.app->window("main");
    ASSERT_TRUE(pump_until([&] { return main->is_visible() && !main->is_minimized(); }));
    gtk_window_iconify(toplevel_of(*main));
    ASSERT_TRUE(pump_until([&] { return main->is_minimized(); })) << "the window manager did not minimise it";

    ASSERT_TRUE(main->unminimize());
    ASSERT_TRUE(main->show());
    ASSERT_TRUE(main->focus());
    EXPECT_TRUE(pump_until([&] { return !main->is_minimized() && main->is_visible(); }));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(toplevel_of(*main)));
    EXPECT_TRUE(pump_until([&] { return gdk_window_is_viewable(gdk); }));
}

}  // namespace
