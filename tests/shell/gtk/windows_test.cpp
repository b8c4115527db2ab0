/*
 * Checks the GTK backend from both sides: through GTK and WebKit calls on the real windows, and
 * through scripts run in their pages. The first tests cover size, window operations, compositing
 * and transparency; the later ones cover commands, events, local files and storage that the pages
 * reach through the bridge module. Each test has its own app and data folder, and the restart test
 * uses one folder for two apps in turn. What happens in another process or thread is waited for by
 * turning the main loop before it is checked.
 */
#include <httplib.h>

#include <array>
#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include "harness.hpp"
#include "shell/gtk/painting_mode.hpp"

namespace {

using namespace gtk_test;
namespace fs = std::filesystem;

// Gives the bridge tests a small set of commands with known answers: a value, ready-made JSON
// text, an error and an answer from another thread. The handler returns true for a command it has
// taken and false for one it does not know; the page then hears that the command was not found.
shell::Builder with_test_commands() {
    shell::Builder builder;
    builder.invoke_handler([](shell::App&, const shell::Invocation& call, const shell::Responder& answer) {
        if (call.command == "echo") {
            answer.resolve(call.args);
            return true;
        }
        if (call.command == "record") {
            // A record in its declared order, not sorted: the page must see that order.
            answer.resolve_encoded(R"({"xCm":1,"yCm":2,"px":3.5,"inBounds":true})");
            return true;
        }
        if (call.command == "fails") {
            answer.reject("La nota está vacía.");
            return true;
        }
        if (call.command == "from_thread") {
            // The responder is captured by copy, because the handler returns at once and the
            // answer is given later from a thread that nobody waits for.
            std::thread([answer] { answer.resolve(base::Json{{"thread", true}}); }).detach();
            return true;
        }
        return false;
    });
    return builder;
}


// Needs no built pages, as only the widget's size is looked at. The configured size is expected of
// the web view itself, whatever frame a window manager puts around it.
TEST(GtkWindows, MainWindowOpensAtItsSizeAndKeepsItsMinimum) {
    auto config = window_config("main");
    config.width = 1200;
    config.height = 800;
    config.min_width = 900;
    config.min_height = 600;
    TestApp t("size", {config});
    auto main = t.app->window("main");
    ASSERT_TRUE(main);
    GtkWidget* view = GTK_WIDGET(view_of(*main));
    ASSERT_TRUE(pump_until([&] {
        return gtk_widget_get_allocated_width(view) == 1200 && gtk_widget_get_allocated_height(view) == 800;
    })) << gtk_widget_get_allocated_width(view) << "x" << gtk_widget_get_allocated_height(view);
    ASSERT_TRUE(main->native_handle());

    // The request below the minimum settles at the minimum; a loaded machine may take a while.
    ASSERT_TRUE(main->resize(500, 300));
    EXPECT_TRUE(pump_until([&] {
        return gtk_widget_get_allocated_width(view) == 900 && gtk_widget_get_allocated_height(view) == 600;
    })) << gtk_widget_get_allocated_width(view) << "x" << gtk_widget_get_allocated_height(view);
    // A size above the minimum must still be taken after the request that was held at the minimum.
    ASSERT_TRUE(main->resize(1000, 700));
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_allocated_width(view) == 1000; }));
}

TEST(GtkWindows, WindowOperationsAndConfiguredStyles) {
    auto overlay = window_config("hud", "hud.html");
    overlay.decorations = false;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;
    overlay.focusable = false;
    overlay.transparent = true;
    overlay.x = 50;
    overlay.y = 60;
    TestApp t("ops", {overlay});
    auto hud = t.app->window("hud");
    // The styles belong to the window around the view, so the toplevel widget is looked up from
    // it.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_of(*hud)));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(top)));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(top)));
    EXPECT_FALSE(gtk_window_get_accept_focus(GTK_WINDOW(top)));
    EXPECT_TRUE(pump_until([&] { return hud->is_visible(); }));
    ASSERT_TRUE(hud->hide());
    EXPECT_FALSE(hud->is_visible());
    ASSERT_TRUE(hud->show());
    ASSERT_TRUE(hud->move(120, 130));
    // The window system carries out the move in its own time, so the position is polled and not
    // read once.
    EXPECT_TRUE(pump_until([&] {
        auto r = hud->outer_rect();
        return r.x == 120 && r.y == 130;
    }));
    // `hud` still holds the window object after this, so the checks cover both sides: the app no
    // longer finds the label, and an operation on the kept object reports failure.
    ASSERT_TRUE(hud->destroy());
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(t.app->window("hud"), nullptr);
    EXPECT_FALSE(hud->show());
}

// Each window keeps its own compositing choice, also when pages of both kinds share the main
// window's web process (a mode changed on a live view there would crash it): every page runs.
TEST(GtkWindows, EachWindowKeepsItsOwnCompositing) {
    SKIP_WITHOUT_PAGES();
    auto overlay = [](const std::string& label, const std::string& page, bool accelerated) {
        auto config = window_config(label, page);
        config.transparent = true;
        config.decorations = false;
        config.accelerated = accelerated;
        // Ties the view to the main window's, which lets WebKit run both in one web process.
        config.related_to = "main";
        return config;
    };
    TestApp t("compositing", {window_config("main"), overlay("minimap", "minimap.html", false),
                              overlay("hud", "hud.html", false), overlay("tabbar", "tabbar.html", true)});
    // The main window sets no choice of its own, so its row also checks the default of
    // window_config. "tabbar" asks for acceleration while "hud" and "minimap" refuse it, which
    // puts both kinds next to each other.
    const struct {
        const char* label;
        WebKitHardwareAccelerationPolicy policy;
    } cases[] = {
        {"main", WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
        {"minimap", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
        {"hud", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
        {"tabbar", WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
    };
    // Waits for each page before reading its policy; the scripts run in a second loop, so by then
    // all four pages have loaded.
    for (const auto& c : cases) {
        auto window = t.app->window(c.label);
        ASSERT_TRUE(window) << c.label;
        ASSERT_TRUE(wait_loaded(*window)) << c.label;
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view_of(*window))), c.policy)
            << c.label;
    }
    // Each page answers once all have joined their processes.
    for (const auto& c : cases) {
        auto answer = eval(*t.app->window(c.label), "return {state: document.readyState};");
        ASSERT_TRUE(answer) << c.label << ": " << answer.error();
        // "interactive" is accepted as well as "complete": the point is that the page's process is
        // alive and answers.
        EXPECT_NE((*answer)["state"], "loading") << c.label;
    }
}

// The pixel of a window's own picture (its pixmap under the compositing manager): {r, g, b, a}.
std::array<int, 4> window_pixel(shell::Window& window, int x, int y) {
    // The coordinates count from the top left corner of the toplevel window.
    GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view_of(window))));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, x, y, 1, 1);
    // No colour has negative parts, so a failed shot matches none of the expected values and a
    // caller's pump_until simply tries again.
    if (shot == nullptr) return {-1, -1, -1, -1};
    const guint8* p = gdk_pixbuf_read_pixels(shot);
    // Copied out before the unref below, because `p` points into the picture's own memory. A
    // picture without an alpha channel counts as fully opaque.
    std::array<int, 4> out{p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(shot) ? p[3] : 255};
    g_object_unref(shot);
    return out;
}

// A transparent window as users see it under a compositing manager: what its page no longer
// shows is clear again, not left over from the frame before, whether the page's content is
// painted with GL or on the CPU (the program's choice on a machine without a GPU). (Composited
// without GL, this WebKit keeps the old red box on show: such windows are never transparent.)
TEST(GtkWindows, ATransparentWindowClearsWhatItsPageTookAway) {
    SKIP_WITHOUT_PAGES();
    // Each mode gets a web process of its own, started with the environment set here.
    struct CpuPainting {
        // The variable is removed when `on` is false too, so a value inherited from the shell that
        // started the tests cannot decide the GL round.
        explicit CpuPainting(bool on) {
            if (on) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
            else ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
        }
        ~CpuPainting() { ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"); }
    };
    // The compositing manager ends with the test, whichever way it ends.
    struct Compositor {
        // Stays 0 until the manager has been started; if the test is skipped before that, the
        // destructor has nothing to end.
        GPid pid = 0;
        ~Compositor() {
            if (pid == 0) return;
            kill(pid, SIGTERM);
            g_spawn_close_pid(pid);
        }
    } compositor;
    gchar* compositor_path = g_find_program_in_path("xcompmgr");
    if (compositor_path == nullptr) GTEST_SKIP() << "no xcompmgr";
    gchar* argv[] = {compositor_path, nullptr};
    // Started once, before any window exists. `compositor` is declared outside the loop, so it
    // outlives the app of each round.
    const bool spawned = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &compositor.pid, nullptr);
    g_free(compositor_path);
    ASSERT_TRUE(spawned);
    auto overlay = window_config("hud", "hud.html");
    overlay.transparent = true;
    overlay.decorations = false;
    overlay.x = 40;
    overlay.y = 40;
    for (const bool cpu : {false, true}) {
        SCOPED_TRACE(cpu ? "painted on the CPU" : "painted with GL");
        // Declared before the app: the variable is set when the web process starts, and it is
        // removed only after the app has been destroyed at the end of the round.
        CpuPainting painting(cpu);
        // Confirms that the program's own choice follows the variable, so the round really tests
        // the mode it is named for.
        ASSERT_EQ(shell::gtk::painting_on_cpu(), cpu);
        TestApp t(cpu ? "clear-cpu" : "clear", {overlay});
        auto hud = t.app->window("hud");
        ASSERT_TRUE(wait_loaded(*hud));
        // Replaces all page content with one red box of the given width, 200 px high, at the top
        // left. The two nested animation frames let the page get past a rendering step before the
        // script answers; the picture on screen may still follow later, so the callers poll for
        // it.
        const auto show = [&](int width) {
            auto shown = eval(*hud, R"(
                document.body.replaceChildren();
                const box = document.createElement('div');
                box.style.cssText = 'position:fixed;left:0;top:0;height:200px;background:rgb(255,0,0);width:)" +
                                        std::to_string(width) + R"(px';
                document.body.append(box);
                await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
                return true;)");
            ASSERT_TRUE(shown) << shown.error();
        };
        show(300);
        // The point (200, 100) lies inside the box of width 300 but outside the one of width 100.
        // Seeing it red first proves that there is something to clear.
        ASSERT_TRUE(pump_until([&] { return window_pixel(*hud, 200, 100) == std::array<int, 4>{255, 0, 0, 255}; }));
        show(100);
        // The point (50, 100) lies in both boxes and has to stay red, so a window that has gone
        // blank altogether does not pass.
        EXPECT_TRUE(pump_until([&] { return window_pixel(*hud, 50, 100) == std::array<int, 4>{255, 0, 0, 255}; }));
        // Alpha 0 means clear again; the colour parts do not matter here.
        EXPECT_TRUE(pump_until([&] { return window_pixel(*hud, 200, 100)[3] == 0; }, std::chrono::seconds(5)))
            << "left on show: rgba " << window_pixel(*hud, 200, 100)[0] << "," << window_pixel(*hud, 200, 100)[3];
    }
}

// Sends one call for each kind of outcome and collects them in a single object. Expected errors
// are caught in the page and stored as values, so any other rejection fails the whole script and
// shows up as its error.
TEST(GtkBridge, PageInvokesCommandsAndGetsAnswersErrorsAndNotFound) {
    SKIP_WITHOUT_PAGES();
    TestApp t("invoke", {window_config("main")}, with_test_commands());
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    // The string of 3 MiB goes to the core and back, so a size limit in either direction would
    // show in its length, 3145728.
    auto result = eval(*main, import_bridge() + R"(
        const big = 'x'.repeat(3 * 1024 * 1024);
        return {
          echo: await b.invoke('echo', {a: 1, s: 'ñ'}),
          recordKeys: Object.keys(await b.invoke('record')).join(','),
          fails: await b.invoke('fails').catch(e => ({err: e, type: typeof e})),
          nope: await b.invoke('nope').catch(e => ({err: e})),
          thread: await b.invoke('from_thread'),
          big: (await b.invoke('echo', {big})).big.length,
          outside: await b.invoke('plugin:window|close').catch(e => ({err: e})),
          exit: await b.invoke('plugin:process|exit').catch(e => ({err: e})),
          unsupported: await b.invoke('plugin:path|join').catch(e => ({err: e})),
        };)");
    ASSERT_TRUE(result) << result.error();
    const auto& r = *result;
    EXPECT_EQ(r["echo"], (base::Json{{"a", 1}, {"s", "ñ"}}));
    EXPECT_EQ(r["recordKeys"], "xCm,yCm,px,inBounds");
    EXPECT_EQ(r["fails"]["err"], "La nota está vacía.");
    // The page must receive the plain text given to reject, not an Error object around it.
    EXPECT_EQ(r["fails"]["type"], "string");
    EXPECT_EQ(r["nope"]["err"], "Command nope not found");
    EXPECT_EQ(r["thread"]["thread"], true);
    EXPECT_EQ(r["big"], 3 * 1024 * 1024);
    // "plugin:window|close" and "plugin:process|exit" are refused with "not allowed", while
    // "plugin:path|join" is answered as "unsupported"; the two refusals are told apart by their
    // text.
    EXPECT_NE(r["outside"]["err"].get<std::string>().find("not allowed"), std::string::npos);
    EXPECT_NE(r["exit"]["err"].get<std::string>().find("not allowed"), std::string::npos);
    EXPECT_NE(r["unsupported"]["err"].get<std::string>().find("unsupported"), std::string::npos);
}

// Compares three windows: "main" with our page, one with a remote page, and "other", which shows
// our page under a different label. Only the first may see the message handler, so neither the
// page nor the label is enough alone.
TEST(GtkBridge, OnlyOurWindowsAndOurPagesGetTheBridge) {
    SKIP_WITHOUT_PAGES();
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>remote sign-in</body></html>", "text/html");
    });
    // Bound before the thread starts, so the port is known when the address is put together. The
    // system picks a free one.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    std::string remote = "http://127.0.0.1:" + std::to_string(port) + "/";
    TestApp t("remote", {window_config("main"), window_config("vornpilot-login", remote), window_config("other")},
              with_test_commands());
    // The chain stops at the first missing part, so a page without any of these objects gives
    // "undefined" and no exception.
    const std::string probe = "return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.thevorn);";
    for (const char* label : {"main", "vornpilot-login", "other"}) ASSERT_TRUE(wait_loaded(*t.app->window(label)));
    EXPECT_EQ(eval(*t.app->window("main"), probe).value(), "object");
    EXPECT_EQ(eval(*t.app->window("vornpilot-login"), probe).value(), "undefined");
    EXPECT_EQ(eval(*t.app->window("other"), probe).value(), "undefined");

    // An app window never shows a remote document.
    auto main = t.app->window("main");
    // The script answers 1 straight away and the navigation is tried afterwards; the pause gives
    // it time to happen if it were let through.
    ASSERT_TRUE(eval(*main, "window.location.href = '" + remote + "'; return 1;"));
    pump_for(std::chrono::milliseconds(500));
    // rfind with position 0 matches only at the very start, so the view must still be at an
    // address of our own scheme.
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view_of(*main))).rfind("thevorn://", 0), 0u);

    // Stopping the server makes listen_after_bind return; without it the join would wait forever.
    server.stop();
    serving.join();
}

// A document of the local files inside our page never reaches the core: the file comes as bytes,
// an asset: frame does not load, and a frame that posts to the handler all the same (every frame
// of the view may) is answered "bridge unavailable": only the top frame holds the key.
TEST(GtkBridge, FramesInsideOurPagesGetNoBridge) {
    SKIP_WITHOUT_PAGES();
    TestApp t("frames", {window_config("main")}, with_test_commands());
    fs::path local = t.data / "local";
    fs::create_directories(local / "basemap");
    // If this document ever ran in a frame, it would report "loaded" and then the handler's answer
    // to its parent. An empty `heard` therefore shows that its script did not run.
    std::ofstream(local / "basemap/page.html")
        << "<html><body><script>parent.postMessage('loaded', '*');"
           "window.webkit.messageHandlers.thevorn.postMessage(JSON.stringify({cmd: 'echo', args: {from: 'file'}}))"
           ".then((text) => parent.postMessage(text, '*'));</script></body></html>";
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    // Gives the frame 1.5 seconds to load and then asks where it is. Reading the address of a
    // document from another origin throws, so "another origin" would mean that the file had
    // loaded. A second, blank frame is there to try the handler from a frame that was never
    // pointed at a file.
    auto result = eval(*main, "const path = '" + (local / "basemap/page.html").string() + "';\n" + import_bridge() + R"(
        const heard = [];
        window.addEventListener('message', (e) => heard.push(String(e.data)));
        const fetched = await fetch(b.convertFileSrc(path));
        const frame = document.createElement('iframe');
        frame.src = b.convertFileSrc(path);
        document.body.appendChild(frame);
        await new Promise((done) => setTimeout(done, 1500));
        let shown;
        try { shown = String(frame.contentWindow.location.href); } catch (e) { shown = 'another origin'; }
        const post = (w) => w.webkit.messageHandlers.thevorn.postMessage(JSON.stringify({cmd: 'echo', args: {from: 'frame'}}));
        const blank = document.createElement('iframe');
        document.body.appendChild(blank);
        return {
          type: fetched.headers.get('content-type'),
          heard,
          shown,
          assetFrame: await post(frame.contentWindow),
          blankFrame: await post(blank.contentWindow),
          top: await b.invoke('echo', {from: 'top'}),
        };)");
    ASSERT_TRUE(result) << result.error();
    const auto& r = *result;
    // An HTML file is handed out with the type for plain bytes, so it is not treated as a
    // document.
    EXPECT_EQ(r["type"], "application/octet-stream");
    EXPECT_EQ(r["heard"], base::Json::array());
    EXPECT_EQ(r["shown"], "about:blank");
    // The handler answers with JSON text, compared here as a string because the post goes round
    // the bridge module.
    EXPECT_EQ(r["assetFrame"], R"({"err":"bridge unavailable"})");
    EXPECT_EQ(r["blankFrame"], R"({"err":"bridge unavailable"})");
    // Asked last, to show that the refused posts from the frames have not disturbed the bridge of
    // the page itself.
    EXPECT_EQ(r["top"], (base::Json{{"from", "top"}}));
}

TEST(GtkEvents, BackgroundThreadEventReachesThePageAndPageEventReachesTheCore) {
    SKIP_WITHOUT_PAGES();
    TestApp t("events", {window_config("main")}, with_test_commands());
    std::vector<base::Json> ready;
    t.app->listen("minimap://ready", [&](const base::Json& payload) { ready.push_back(payload); });
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    // Both listeners are awaited before anything is sent, so neither event can come before its
    // listener.
    ASSERT_TRUE(eval(*main, import_bridge() + R"(
        window.__got = [];
        await b.listen('position://update', e => window.__got.push(e.payload));
        await b.listen('waypoints://changed', e => window.__got.push(e.payload));
        return 1;)"));
    // The main thread stands still in join while the events are sent, so emit has to return
    // without the main loop turning; an emit that waited for it would hang here.
    std::thread([&] {
        EXPECT_TRUE(t.app->emit("position://update", {{"px", 10.5}, {"py", 3}}));
        EXPECT_TRUE(t.app->emit("waypoints://changed"));
    }).join();
    base::Json got;
    ASSERT_TRUE(pump_until([&] {
        auto r = eval(*main, "return window.__got;");
        // Kept only when both events are there. The list is in order of arrival, so the checks
        // below also hold the two events to the order they were sent in.
        if (r && r->size() == 2) got = *r;
        return got.size() == 2;
    }));
    EXPECT_EQ(got[0]["px"], 10.5);
    // An event sent without a payload reaches the page as null.
    EXPECT_TRUE(got[1].is_null());

    // The minimap page announces itself on load; a page event with a payload too.
    auto minimap = t.app->create_window(window_config("minimap", "minimap.html"));
    ASSERT_TRUE(minimap);
    ASSERT_TRUE(pump_until([&] { return !ready.empty(); }));
    // An event the page sends without data arrives in the core as an empty object, not as null.
    EXPECT_EQ(ready[0], base::Json::object());
    ASSERT_TRUE(eval(*main, import_bridge() + "await b.emit('minimap://ready', {n: 2}); return 1;"));
    ASSERT_TRUE(pump_until([&] { return ready.size() == 2; }));
    EXPECT_EQ(ready[1]["n"], 2);
}

TEST(GtkLocalFiles, ProtocolServesOnlyItsFolders) {
    SKIP_WITHOUT_PAGES();
    TestApp t("files", {window_config("main")});
    fs::path local = t.data / "local";
    fs::create_directories(local / "basemap");
    fs::create_directories(local / "cache/skinviewer");
    std::ofstream(local / "basemap/tile.png") << "\x89PNG\r\n\x1A\n....";
    std::ofstream(local / "cache/skinviewer/a.json") << "{\"ok\":1}";
    std::ofstream(local / "thevornzandri_auth_token.bin") << "secret";
    // The link lies in a served folder but points to a file outside it, so a check of the path's
    // text alone would let it through.
    fs::create_symlink(local / "thevornzandri_auth_token.bin", local / "basemap/escape.png");
    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    auto result = eval(*main, "const root = '" + local.string() + "';\n" + import_bridge() + R"(
        const status = async (p) => (await fetch(b.convertFileSrc(p))).status;
        return [await status(root + '/basemap/tile.png'),
                await status(root + '/cache/skinviewer/a.json'),
                await status(root + '/thevornzandri_auth_token.bin'),
                await status(root + '/basemap/../thevornzandri_auth_token.bin'),
                await status(root + '/basemap/escape.png'),
                await status(root + '/basemap/missing.png')];)");
    ASSERT_TRUE(result) << result.error();
    // The first two files lie in the served folders. The next three lead to the same file outside
    // them, directly, through ".." and through the link, and get 403. A file missing inside a
    // served folder gets 404.
    EXPECT_EQ(*result, (base::Json{200, 200, 403, 403, 403, 404}));
}

// Models and textures of several MB: streamed from the opened file, every byte and its type.
TEST(GtkLocalFiles, LargeFileArrivesWholeWithItsType) {
    SKIP_WITHOUT_PAGES();
    TestApp t("files-large", {window_config("main")});
    fs::path local = t.data / "local";
    fs::create_directories(local / "cache/skinviewer");
    // 12582919 bytes: seven more than a round 12 MiB, so the last piece of the stream is a short
    // one.
    std::string big(12 * 1024 * 1024 + 7, '\0');
    // The i / 4096 part shifts the pattern from block to block: byte 4096 is 1 and byte 8192 is 2.
    // Without it all blocks would be alike, and a swapped or repeated one would not change the
    // sum.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    // Swaps the first eight bytes for the PNG signature and keeps the length. The sum is taken
    // after this, over the bytes that are written.
    big.replace(0, 8, "\x89PNG\r\n\x1A\n");
    std::ofstream(local / "cache/skinviewer/texture.png", std::ios::binary) << big;
    unsigned long long sum = 0;
    // The page does the same sum with doubles. The value stays below 1000000007, so times 31 it is
    // about 3.1e10, far under 2^53, and both sides stay exact.
    for (unsigned char c : big) sum = (sum * 31 + c) % 1000000007ull;

    auto main = t.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    auto result = eval(*main, "const path = '" + (local / "cache/skinviewer/texture.png").string() + "';\n" +
                                  import_bridge() + R"(
        const response = await fetch(b.convertFileSrc(path));
        const blob = await response.blob();
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let sum = 0;
        for (const c of bytes) sum = (sum * 31 + c) % 1000000007;
        return {status: response.status, type: response.headers.get("content-type"), length: bytes.length, sum};)",
                       std::chrono::seconds(60));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["status"], 200);
    EXPECT_EQ((*result)["type"], "image/png");
    EXPECT_EQ((*result)["length"], big.size());
    EXPECT_EQ((*result)["sum"], sum);
}

// Runs two apps one after the other on the same data folder. The inner block destroys the first
// before the second is made, so the value can only come from disk or from WebKit's storage behind
// it.
TEST(GtkStorage, LocalStorageSurvivesARestart) {
    SKIP_WITHOUT_PAGES();
    auto data = fresh_dir("storage");
    {
        TestApp first("storage", {window_config("main")}, shell::Builder(), data);
        auto main = first.app->window("main");
        ASSERT_TRUE(wait_loaded(*main));
        ASSERT_TRUE(eval(*main, "localStorage.setItem('thevornzandri-voice-mode', 'ptt'); return 1;"));
        // WebKit writes local storage a little after setItem returns, so the app is kept running
        // before it is closed.
        pump_for(std::chrono::milliseconds(1500));
    }
    // Lets the first app's helper processes finish with the folder before the second app opens it.
    pump_for(std::chrono::milliseconds(500));
    TestApp second("storage", {window_config("main")}, shell::Builder(), data);
    auto main = second.app->window("main");
    ASSERT_TRUE(wait_loaded(*main));
    EXPECT_EQ(eval(*main, "return localStorage.getItem('thevornzandri-voice-mode');").value(), "ptt");
}

}  // namespace
