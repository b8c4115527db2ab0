/*
 * Runs the application's windows on GTK and WebKitGTK over X11. GtkBackend::start opens the
 * display and prepares one web context with its schemes, cookies and start script; create_window
 * hands these to GtkWindowImpl::build, which makes the view and its window. Calls from a page come
 * in through on_message, go to the App and are answered from whichever thread finishes them, with
 * the reply itself sent on the main loop. Downloads are written to a partial file and renamed when
 * complete. GTK and WebKit objects are used on the main thread; other threads hand work over
 * through post() or an idle source.
 */
#include "shell/gtk/backend.hpp"

#include <algorithm>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro; ours is base::Status.
#undef Status

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <mutex>
#include <cstring>

#include <fmt/format.h>

#include "base/ids.hpp"
#include "base/log.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/painting_mode.hpp"
#include "shell/browser_env.hpp"
#include "shell/local_files.hpp"

namespace shell::gtk {
namespace {

// The local-file protocol's scheme: the framework's own, the same for every application.
constexpr const char* kFileScheme = "asset";

auto logger() { return base::log::get("thevorn_overlay_lib::shell"); }

// Set by init_x11_threads or, failing that, by start(). A value of all zeros counts as not yet
// set.
pthread_t g_main_thread{};
// The handler GDK had installed, kept so that on_x_io_error can pass the main thread's loss on to
// it.
XIOErrorHandler g_previous_io_handler = nullptr;

// Xlib ends the process if this handler returns, so a helper thread has to leave through
// pthread_exit to keep the program running.
int on_x_io_error(Display* display) {
    if (!pthread_equal(pthread_self(), g_main_thread)) {
        // A lost connection of a helper thread ends that thread, not the process.
        std::fputs("X connection lost in a background thread; the thread ends\n", stderr);
        pthread_exit(nullptr);
    }
    if (g_previous_io_handler != nullptr) return g_previous_io_handler(display);
    std::fputs("X connection lost\n", stderr);
    // _Exit skips destructors and exit handlers, which might otherwise talk to the display that
    // has just gone.
    std::_Exit(1);
}

// Everything below the windows speaks X11: placement, keep-above, key grabs, and the game's own
// window, which Proton and Wine give XWayland on a Wayland desktop. GTK would pick Wayland there;
// it must open an X11 display instead. Only a choice made before the first display opens counts.
void use_x11_display() { gdk_set_allowed_backends("x11"); }

bool has_scheme(const char* uri, const char* scheme) {
    if (uri == nullptr) return false;
    std::size_t n = std::strlen(scheme);
    return std::strncmp(uri, scheme, n) == 0 && uri[n] == ':';
}

// Answers a scheme request with a status, headers and a body read from `stream`.
void finish_stream(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 length,
                   const std::string& type, const char* allow_origin = nullptr, bool no_sniff = false) {
    // The response takes a reference of its own to the stream, so the caller still has to drop the
    // one it holds.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    // Given as a header too: WebKit's response type alone never reaches the page's fetch().
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (allow_origin != nullptr) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
    // The type given is the type: a file is never guessed into a page.
    if (no_sniff) soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The same with a body in memory.
void finish(WebKitURISchemeRequest* request, int status, std::string body, const std::string& type,
            const char* allow_origin = nullptr) {
    // The string sits on the heap because the stream keeps a bare pointer to its characters: a
    // short string stores them inside the object itself, and they would move with it. The stream's
    // own free function does nothing, as the attached object data deletes the string.
    auto* owned = new std::string(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        owned->data(), static_cast<gssize>(owned->size()), [](gpointer) {});
    // The string lives as long as the stream.
    g_object_set_data_full(G_OBJECT(stream), "body", owned,
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    finish_stream(request, status, stream, static_cast<gint64>(owned->size()), type, allow_origin);
    // From here the response keeps the stream, and with it the body, until WebKit has read it.
    g_object_unref(stream);
}

class GtkBackend;

// Makes a finished partial file the file at `path`: flushed to disk, then renamed over it, so
// the path holds either its old content or the whole new one.
base::Status commit_file(const std::string& partial, const std::string& path) {
    // Opened again just to sync it: fsync writes out the file's data whichever descriptor wrote
    // them. Without this step a power cut after the rename could leave the new name with missing
    // content.
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return base::fail(std::strerror(errno));
    const int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) return base::fail(std::strerror(errno));
    if (std::rename(partial.c_str(), path.c_str()) != 0) return base::fail(std::strerror(errno));
    return base::ok();
}

// What every window takes from the backend when it is built.
struct WindowKit {
    // The pointers are borrowed: the backend, or the related window, keeps the objects alive while
    // build() runs, and build() hands them on to GTK and WebKit, which take references where they
    // need them.
    WebKitWebContext* context = nullptr;
    bool automation = false;
    GdkPixbuf* icon = nullptr;               // the default window icon, or none
    WebKitUserScript* start_script = nullptr;  // for the application's own pages, or none
    WebKitWebView* related = nullptr;  // share this view's web process, or none
    std::string frame_key;             // prefix of every bridge message, or none
};

// One window with one web view. It is empty until build(), alive until GTK destroys the widget,
// and after that a husk that still answers label(), config() and native_handle(). Most calls test
// alive() first, because window_, view_ and content_ are null in the other two states. Signal
// handlers get a bare pointer to the object, so they must be disconnected before it goes.
class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    // The label is read from config_ and not from the parameter, which has been moved from by
    // then. This relies on config_ being declared before bridged_, as members are initialised in
    // the order of declaration.
    GtkWindowImpl(std::weak_ptr<App> app, WindowConfig config, const PageBridge& pages)
        : app_(std::move(app)),
          config_(std::move(config)),
          scheme_(pages.scheme),
          handler_name_(pages.message_handler),
          event_function_(pages.event_function),
          bridged_(pages.bridges(config_.label)) {}
    ~GtkWindowImpl() override;

    // Call it once, after the object is owned by a shared_ptr: the signal handlers connected here
    // reach window_event(), and shared_from_this() throws without such an owner.
    base::Status build(const WindowKit& kit);

    const std::string& label() const override { return config_.label; }
    const WindowConfig& config() const override { return config_; }
    base::Status show() override {
        if (!alive()) return gone();
        gtk_widget_show(window_);
        return base::ok();
    }
    base::Status hide() override {
        if (!alive()) return gone();
        gtk_widget_hide(window_);
        return base::ok();
    }
    base::Status focus() override {
        if (!alive()) return gone();
        gtk_window_present(GTK_WINDOW(window_));
        return base::ok();
    }
    base::Status unminimize() override {
        if (!alive()) return gone();
        gtk_window_deiconify(GTK_WINDOW(window_));
        return base::ok();
    }
    base::Status move(int x, int y) override {
        if (!alive()) return gone();
        gtk_window_move(GTK_WINDOW(window_), x, y);
        return base::ok();
    }
    base::Status resize(int width, int height) override {
        if (!alive()) return gone();
        gtk_window_resize(GTK_WINDOW(window_), width, height);
        return base::ok();
    }
    base::Status destroy() override {
        // Destroying a window twice is no error. The "destroy" signal is emitted inside
        // gtk_widget_destroy, so on_destroy has already cleared the pointers and sent the
        // Destroyed event when this returns.
        if (!alive()) return base::ok();
        gtk_widget_destroy(window_);
        return base::ok();
    }
    base::Status reload() override {
        if (!alive()) return gone();
        webkit_web_view_reload(view_);
        return base::ok();
    }
    base::Status navigate(const std::string& page) override {
        if (!alive()) return gone();
        webkit_web_view_load_uri(view_, address_of(page).c_str());
        return base::ok();
    }
    bool is_visible() const override { return alive() && gtk_widget_get_visible(window_); }
    bool is_minimized() const override {
        // There is no GDK window before realization, and such a window counts as not minimised.
        GdkWindow* gdk = alive() ? gtk_widget_get_window(window_) : nullptr;
        return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    bool is_destroyed() const override { return !alive(); }
    WindowRect outer_rect() const override {
        WindowRect rect;
        if (!alive()) return rect;
        gtk_window_get_position(GTK_WINDOW(window_), &rect.x, &rect.y);
        gtk_window_get_size(GTK_WINDOW(window_), &rect.width, &rect.height);
        return rect;
    }
    // Known from the window's realization on; still answered after its destruction so the
    // destroyed window can be told apart from a rebuilt one under the same label.
    std::optional<std::uintptr_t> native_handle() const override { return xid_; }
    // Takes effect at the page's next request, as on_permission reads the flag each time it is
    // asked.
    void allow_microphone(bool allowed) override { microphone_ = allowed; }
    base::Status set_ignore_cursor_events(bool ignore) override {
        if (!alive()) return gone();
        ignore_cursor_ = ignore;
        // An empty input region lets every click fall through to the window below, while the
        // drawing stays as it was. A null region removes the shape, so the whole window takes
        // input again.
        if (ignore) {
            cairo_region_t* empty = cairo_region_create();
            gtk_widget_input_shape_combine_region(window_, empty);
            cairo_region_destroy(empty);
        } else {
            gtk_widget_input_shape_combine_region(window_, nullptr);
        }
        return base::ok();
    }
    bool ignores_cursor_events() const override { return ignore_cursor_; }
    double scale_factor() const override { return alive() ? gtk_widget_get_scale_factor(window_) : 1.0; }
    base::Status move_physical(int x, int y) override {
        if (!alive()) return gone();
        // GTK works in logical pixels, so device pixels are divided by the scale and rounded
        // toward zero: at scale 2, x = 301 becomes 150.
        const int scale = gtk_widget_get_scale_factor(window_);
        gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
        return base::ok();
    }
    base::Status resize_physical(int width, int height) override {
        if (!alive()) return gone();
        const int scale = gtk_widget_get_scale_factor(window_);
        // The lower bound of 1 matters when the division gives 0, as for a width of 1 at scale 2:
        // GTK asks for positive sizes.
        gtk_window_resize(GTK_WINDOW(window_), std::max(1, width / scale), std::max(1, height / scale));
        return base::ok();
    }
    WindowRect physical_rect() const override {
        WindowRect rect = outer_rect();
        const int scale = alive() ? gtk_widget_get_scale_factor(window_) : 1;
        // The reverse of move_physical and resize_physical, without the remainder they dropped:
        // 301 at scale 2 was stored as 150 and comes back as 300.
        return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
    }
    bool webview_shown() const override { return alive() && gtk_widget_get_visible(GTK_WIDGET(view_)); }
    base::Status show_webview() override {
        if (!alive()) return gone();
        gtk_widget_show(GTK_WIDGET(view_));
        return base::ok();
    }
    void set_memory_target(MemoryTarget target) override {
        memory_target_ = target;
        logger()->debug("webview '{}': memory target {}", config_.label, target == MemoryTarget::Low ? "low" : "normal");
    }
    MemoryTarget memory_target() const override { return memory_target_; }
    void deliver_event(const std::string& name, const std::string& payload_json) override {
        // An event for a closed window, or for a view that shows some other document, is dropped
        // without an error and is not kept for later.
        if (!alive() || !shows_own_page()) return;
        std::string script = bridge::event_script(event_function_, name, payload_json);
        // The length is passed along, so the script is not measured up to a NUL. No callback is
        // given, which means an exception thrown by the page's function is not reported here.
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void cookies_for(const std::string& url, CookiesDone done) override {
        // The callback runs at once when the window is gone, but otherwise later from the main
        // loop, so a caller must be ready for both.
        if (!alive()) return done(base::fail("window destroyed"));
        WebKitCookieManager* cookies =
            webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view_));
        webkit_cookie_manager_get_cookies(
            cookies, url.c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes back the heap copy made for the call, so it is freed on the error path as
                // well as after success.
                std::unique_ptr<CookiesDone> callback(static_cast<CookiesDone*>(data));
                GError* error = nullptr;
                GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                if (error != nullptr) {
                    std::string text = error->message;
                    g_clear_error(&error);
                    (*callback)(base::fail(std::move(text)));
                    return;
                }
                std::vector<Cookie> out;
                for (GList* item = list; item != nullptr; item = item->next) {
                    auto* cookie = static_cast<SoupCookie*>(item->data);
                    out.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
                }
                // The list and its cookies belong to this callback, hence both are freed, and not
                // before the names and values have been read.
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                (*callback)(std::move(out));
            },
            new CookiesDone(std::move(done)));
    }

    WebKitWebView* view() const { return view_; }
    bool bridged() const { return bridged_; }
    bool showing_own_page() const { return alive() && shows_own_page(); }
    GtkWindow* gtk_window() const { return alive() ? GTK_WINDOW(window_) : nullptr; }

    std::string address_of(const std::string& page) const {
        // Full web addresses and about: pages pass unchanged; anything else is taken as a page of
        // the application and put under its scheme.
        if (page.rfind("http://", 0) == 0 || page.rfind("https://", 0) == 0 || page.rfind("about:", 0) == 0) {
            return page;
        }
        return page_address(scheme_, page);
    }

private:
    // window_ stands for all three widget pointers, because on_destroy clears them together.
    bool alive() const { return window_ != nullptr; }
    // Check alive() before calling this, since it reads view_. A view that has loaded nothing yet
    // has no address and counts as not showing our page.
    bool shows_own_page() const { return has_scheme(webkit_web_view_get_uri(view_), scheme_.c_str()); }
    static base::Status gone() { return base::fail("window destroyed"); }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_focus(GtkWidget*, GdkEvent* event, gpointer data);

    void window_event(WindowEventKind kind, bool* prevent = nullptr) {
        // The window does not keep the App alive; once that is gone, events are dropped and a
        // close request is not prevented.
        auto app = app_.lock();
        if (!app) return;
        // The handler may drop the App's last reference to this window, so one is held here until
        // the event has been dealt with.
        auto keep = shared_from_this();
        WindowEvent event{kind};
        app->handle_window_event(*this, event);
        // The App answers through the event itself, which it gets by reference.
        if (prevent != nullptr) *prevent = event.prevent_close;
    }

    // Weak, so that windows and App do not keep one another alive.
    std::weak_ptr<App> app_;
    WindowConfig config_;
    std::string scheme_;
    std::string handler_name_;
    std::string event_function_;
    bool bridged_ = false;
    std::string frame_key_;  // what the top frame's messages begin with (WindowKit::frame_key)
    // These three are not owned: GTK destroys the top-level window and with it the view, which
    // holds the content manager.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    bool microphone_ = false;
    bool ignore_cursor_ = false;
    MemoryTarget memory_target_ = MemoryTarget::Normal;
    std::optional<std::uintptr_t> xid_;
    // Set for a window with a session of its own. The reference is owned and dropped in the
    // destructor, after the view that uses the context.
    WebKitWebContext* own_context_ = nullptr;
};

// Holds what all windows share: the web context, the icon, the start script and the frame key.
// start() has to succeed before create_window(), which passes these on. WebKit's context callbacks
// get a bare pointer to the backend, so it has to outlive the requests and downloads they serve.
class GtkBackend final : public Backend {
public:
    explicit GtkBackend(GtkOptions options) : options_(options) {}
    ~GtkBackend() override {
        // The tests for null are needed because start() can fail half-way, before some of these
        // exist.
        if (start_script_ != nullptr) webkit_user_script_unref(start_script_);
        if (icon_ != nullptr) g_object_unref(icon_);
        if (context_ != nullptr) g_object_unref(context_);
    }

    base::Status start(App& app) override;
    base::Result<std::shared_ptr<Window>> create_window(App& app, const WindowConfig& config) override {
        // Shared before build() is called, as the signal handlers need an owner. If build() fails,
        // the destructor takes the half-made window down.
        auto window = std::make_shared<GtkWindowImpl>(app.shared_from_this(), config, app.context().pages);
        WindowKit kit{context_, options_.automation, icon_, start_script_, nullptr, frame_key_};
        // Our own small windows share the main page's web process instead of one each; remote
        // pages never do.
        if (config.related_to && app.context().pages.bridges(config.label) && !config.page.starts_with("http")) {
            // When the named window does not exist, or has already lost its view, related stays
            // null and the new window simply gets the shared context.
            if (auto other = std::dynamic_pointer_cast<GtkWindowImpl>(app.window(*config.related_to))) {
                kit.related = other->view();
            }
        }
        if (auto built = window->build(kit); !built) return base::fail(built.error());
        return std::shared_ptr<Window>(window);
    }
    void post(std::function<void()> work) override {
        // Always queued, even from the main thread, so a caller holding a lock never re-enters.
        auto* boxed = new std::function<void()>(std::move(work));
        // GLib lets any thread add a source. The priority is that of ordinary events, so the work
        // is not held back until the loop is idle, and tasks of equal priority run in the order
        // they were added.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* fn = static_cast<std::function<void()>*>(data);
                // An exception must not pass through GLib's C frames, so it is logged here and the
                // loop goes on with its next task.
                try {
                    (*fn)();
                } catch (const std::exception& error) {
                    logger()->error("main-loop task failed: {}", error.what());
                }
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    int run_loop(App&) override {
        gtk_main();
        return 0;
    }
    void quit() override {
        // gtk_main_quit has nothing to stop while no loop runs, for instance when the start fails
        // early.
        if (gtk_main_level() > 0) gtk_main_quit();
    }
    void show_dialog(const DialogRequest& request, std::function<void(bool)> done) override;
    base::Status open_url(const std::string& url) override;

    App* app() const { return app_.lock().get(); }
    std::shared_ptr<App> app_shared() const { return app_.lock(); }
    const GtkOptions& options() const { return options_; }

private:
    static void on_page_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_file_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer data);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data);
    void choose_destination(WebKitDownload* download, GtkWindow* parent, const std::string& suggested);

    GtkOptions options_;
    // The context of all windows but those with their own session. Both schemes are registered on
    // it, which is why such a window cannot load our pages.
    WebKitWebContext* context_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    WebKitUserScript* start_script_ = nullptr;
    std::string frame_key_;    // given to the top frame of our pages (PageBridge::frame_key_global)
    std::string page_origin_;  // "<scheme>://localhost", allowed to read local files
    // Weak for the same reason as in the windows; a callback that comes after the App has gone
    // finds null and gives a refusal.
    std::weak_ptr<App> app_;
    // Created in start() before the file scheme is registered, since on_file_request uses it
    // without a test.
    std::unique_ptr<LocalFileServer> files_;
};

// ------------------------------------------------------------------ window

base::Status GtkWindowImpl::build(const WindowKit& kit) {
    // The message handler and the start script go into the content manager before the view is made
    // and loads anything, so the very first document already finds both.
    content_ = webkit_user_content_manager_new();
    const bool bridged = bridged_;
    frame_key_ = kit.frame_key;
    if (bridged) {
        // The detail after "::" narrows the signal to messages for this one handler name. It is
        // connected before the name is registered, so no message can arrive without a listener.
        const std::string signal = "script-message-with-reply-received::" + handler_name_;
        g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler_name_.c_str(),
                                                                              nullptr);
        // Its allow-list keeps it to our own pages, whatever the view shows.
        if (kit.start_script != nullptr) webkit_user_content_manager_add_script(content_, kit.start_script);
    }
    // The compositing mode is given with the view: changed on a live view whose web process other
    // pages share, it crashes that process.
    WebKitSettings* made = webkit_settings_new_with_settings(
        "hardware-acceleration-policy",
        config_.accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    // The related view, the context and the automation flag can be given at construction alone,
    // hence g_object_new in all three branches. A related view takes its context from the other
    // view, so none is passed for it.
    if (kit.related != nullptr) {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", kit.related, "user-content-manager",
                                             content_, "settings", made, "is-controlled-by-automation", kit.automation, nullptr));
    } else if (config_.own_session) {
        // Cookies and storage in memory, a context without our schemes: an outside site's
        // sign-in never reaches the application's pages or files, nor leaves its cookies on disk.
        own_context_ = webkit_web_context_new_ephemeral();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", own_context_, "user-content-manager",
                                             content_, "settings", made, nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kit.context, "user-content-manager",
                                             content_, "settings", made, "is-controlled-by-automation", kit.automation, nullptr));
    }
    g_object_unref(made);
    g_object_unref(content_);  // the view holds it
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    // A page painted without GL keeps its 2D canvases off GL too: no read-back on every paint.
    if (!config_.accelerated || painting_on_cpu()) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
    // Script access to the clipboard goes with the bridge: our own pages have it, outside sites do
    // not.
    webkit_settings_set_javascript_can_access_clipboard(settings, bridged);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, config_.title.empty() ? config_.label.c_str() : config_.title.c_str());
    if (kit.icon != nullptr) gtk_window_set_icon(w, kit.icon);
    gtk_window_set_default_size(w, config_.width, config_.height);
    // One given bound is enough to set the hint; the other then becomes 1. With just min_width =
    // 400 the minimum is 400 by 1.
    if (config_.min_width || config_.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = config_.min_width.value_or(1);
        geometry.min_height = config_.min_height.value_or(1);
        gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(w, config_.resizable);
    gtk_window_set_decorated(w, config_.decorations);
    gtk_window_set_keep_above(w, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, config_.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, config_.skip_taskbar);
    gtk_window_set_accept_focus(w, config_.focusable);
    // A window that may not take the focus must not ask for it when it appears, whatever
    // config_.focus says.
    gtk_window_set_focus_on_map(w, config_.focusable && config_.focus);
    if (config_.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    // A position needs both coordinates; x alone is ignored.
    if (config_.x && config_.y) gtk_window_move(w, *config_.x, *config_.y);
    // Transparency takes three steps together: a visual with an alpha channel, no background
    // painted by GTK, and a clear background in the view. The visual has to be set before the
    // window is realized further down, because it is fixed from then on. A screen without such a
    // visual leaves the window on its default one.
    if (config_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The view is shown on its own while the window around it may stay hidden, so show() later has
    // to deal with the window alone.
    gtk_widget_show(GTK_WIDGET(view_));

    // Connected before the call to gtk_widget_realize below; otherwise the signal would have
    // passed and xid_ would stay empty.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         GdkWindow* gdk = gtk_widget_get_window(widget);
                         if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
                             static_cast<GtkWindowImpl*>(data)->xid_ = gdk_x11_window_get_xid(gdk);
                         }
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

    // The policy and load handlers are connected by now, so they see this first load too.
    webkit_web_view_load_uri(view_, address_of(config_.page).c_str());
    // A window built hidden still gets its native handle now, for the registry and the styles.
    gtk_widget_realize(window_);
    // Shown last, when size, position, visual and native handle are settled, so the window does
    // not appear and then jump.
    if (config_.visible) gtk_widget_show(window_);
    return base::ok();
}

GtkWindowImpl::~GtkWindowImpl() {
    // A window that is still open is taken down here without events. The handlers go first:
    // on_destroy would call shared_from_this(), which throws once the last owner has let go.
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        gtk_widget_destroy(window_);
    }
    if (own_context_ != nullptr) g_object_unref(own_context_);
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    bool prevent = false;
    self->window_event(WindowEventKind::CloseRequested, &prevent);
    // TRUE stops GTK from destroying the window, and FALSE lets it go on, which then leads to
    // on_destroy.
    return prevent ? TRUE : FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // GTK may emit "destroy" more than once for a widget, but the App gets one Destroyed event.
    if (self->window_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(self->view_, self);
    g_signal_handlers_disconnect_by_data(self->content_, self);
    // Cleared before the event goes out, so a handler that asks is_destroyed() gets true and any
    // further call on the window ends at alive().
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->content_ = nullptr;
    self->window_event(WindowEventKind::Destroyed);
}

gboolean GtkWindowImpl::on_focus(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // One handler serves both signals; the event's own field tells them apart.
    self->window_event(event->type == GDK_FOCUS_CHANGE && event->focus_change.in ? WindowEventKind::Focused
                                                                                 : WindowEventKind::Unfocused);
    // FALSE lets GTK carry on with its own focus handling.
    return FALSE;
}

// Takes a call from the page, checks where it came from and hands it to the App together with a
// function that sends the reply. TRUE tells WebKit that the reply is taken care of, whether it was
// sent here or will come later.
gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // Answers are made in the message's own context, WebKit's: a context of another VM brings its
    // own atom-string table onto this thread and corrupts WebKit's strings (a crash some calls
    // later). A later answer keeps the context alive through a reference.
    JSCContext* js = jsc_value_get_context(value);
    // Used for refusals, which are answered before this handler returns, so no extra reference to
    // the reply or its context is needed.
    auto answer_now = [reply, js](const std::string& text) {
        JSCValue* result = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    };
    auto app = self->app_.lock();
    // Only our own pages, never a remote document that found its way into the view.
    if (!app || self->view_ == nullptr || !self->shows_own_page() || !jsc_value_is_string(value)) {
        answer_now(bridge::encode_answer(base::fail("bridge unavailable")));
        return TRUE;
    }
    // The text is a fresh C string that has to be freed with g_free, so it is copied into a
    // std::string first.
    char* raw = jsc_value_to_string(value);
    std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    // Every frame of the view may post to the handler; only the top frame of our page was given
    // the key, so a subframe's message (another document inside our page) gets no answer but this.
    if (!self->frame_key_.empty()) {
        if (!text.starts_with(self->frame_key_)) {
            answer_now(bridge::encode_answer(base::fail("bridge unavailable")));
            return TRUE;
        }
        // The rest is the message proper: with the key "ab12", the text ab12{"cmd":"x"} becomes
        // {"cmd":"x"}.
        text.erase(0, self->frame_key_.size());
    }

    // WebKit's own reference ends with this handler, but the answer may come much later. The
    // matching unref is queued by ~Pending.
    webkit_script_message_reply_ref(reply);
    // Keeps the reply and its script context until the last copy of the reply function is gone.
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        ~Pending() {
            // The last holder may be a worker thread; WebKit's objects are let go on the main loop.
            struct Held {
                WebKitScriptMessageReply* reply;
                JSCContext* context;
            };
            // Adding an idle source is allowed from any thread. The two pointers move to a Held of
            // their own, because this object is gone by the time the source runs.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* held = static_cast<Held*>(data);
                    webkit_script_message_reply_unref(held->reply);
                    g_object_unref(held->context);
                    return G_SOURCE_REMOVE;
                },
                new Held{reply, context}, [](gpointer data) { delete static_cast<Held*>(data); });
        }
    };
    // Shared, because a std::function must be copyable and its copies have to end in a single
    // release. The context gets its own reference here.
    auto pending = std::make_shared<Pending>(reply, JSC_CONTEXT(g_object_ref(js)));
    // A call that is still waiting for its answer must not keep the App alive.
    std::weak_ptr<App> weak = app;
    auto reply_with = [pending, weak](std::string envelope) {
        // Held by a shared_ptr so that copies of `send`, which post() puts into a std::function,
        // share one text however long it is.
        auto text = std::make_shared<std::string>(std::move(envelope));
        auto send = [pending, text] {
            JSCValue* v = jsc_value_new_string(pending->context, text->c_str());
            webkit_script_message_reply_return_value(pending->reply, v);
            g_object_unref(v);
        };
        // On the main loop's own thread the reply goes out directly. From any other thread it is
        // posted, and if the App has gone in the meantime it is dropped.
        if (g_main_context_is_owner(g_main_context_default())) {
            send();
        } else if (auto target = weak.lock()) {
            target->post(send);
        }
    };
    // The App gets the window's label and the text without its key. The reply function may be
    // called from any thread, also before handle_message returns.
    app->handle_message(self->config_.label, text, std::move(reply_with));
    return TRUE;
}

// Decides whether a view may go to an address. FALSE leaves the decision to WebKit, which then
// loads it; TRUE means it was settled here, by ignoring it or by turning it into a download.
gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // The two types that remain, a navigation and a new window, both carry a navigation decision,
    // so the cast below holds.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!self->bridged_) {
        // Outside sites browse freely unless the window's handler says otherwise.
        if (!self->config_.navigation || self->config_.navigation(uri != nullptr ? uri : "")) return FALSE;
        // The window's handler said no, so the view stays on its present document.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A file the page made itself (a blob: address of our own origin) is saved, never shown.
    const std::string own_blob = "blob:" + page_address(self->scheme_, "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        std::string_view(uri).starts_with(own_blob) &&
        self->shows_own_page()) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    // Local files are pictures and data for our pages, never documents inside them: a frame of
    // one would run next to the bridge.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (has_scheme(uri, self->scheme_.c_str()) || (uri != nullptr && std::strcmp(uri, "about:blank") == 0))) {
        // Allowed here are plain navigations to our pages and to the empty document. A request for
        // a new window falls through to the refusal, even for one of our own pages.
        return FALSE;
    }
    // Our windows never show other documents: the bridge must not reach them.
    std::string shown = uri != nullptr ? uri : "";
    logger()->warn("window {}: blocked navigation to {}", self->config_.label,
                   shown.substr(0, shown.find_first_of("?#")));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Grants two things and denies the rest: the microphone where allow_microphone() was called with
// true, and the clipboard for bridged windows. TRUE is returned throughout, as the request has
// been answered either way.
gboolean GtkWindowImpl::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A request for sound and picture together is not audio_only, so it is denied as a whole
        // and not granted in part.
        bool audio_only = webkit_user_media_permission_is_for_audio_device(media) &&
                          !webkit_user_media_permission_is_for_video_device(media);
        if (self->microphone_ && audio_only) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
    }
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && self->bridged_) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        // The start-up's end as the user sees it; start-up measurements wait for this line.
        logger()->info("window {}: page loaded", self->config_.label);
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // Committed means that the new document has replaced the old one, so the App hears of a page
    // before its resources have finished loading; a reload counts as well.
    if (auto app = self->app_.lock()) app->page_loaded(self->config_.label);
}

// ------------------------------------------------------------------ backend

base::Status GtkBackend::start(App& app) {
    // The order below matters: the choice of X11 comes before GTK opens the display, our X error
    // handler goes in after GDK's, and the schemes are registered before a window can load from
    // them. On an early return the destructor frees what was made so far.
    app_ = app.shared_from_this();
    use_x11_display();
    if (!gtk_init_check(nullptr, nullptr)) return base::fail("cannot open the display");
    // Left alone if init_x11_threads has already recorded the thread.
    if (g_main_thread == pthread_t{}) g_main_thread = pthread_self();
    XIOErrorHandler gdk_handler = XSetIOErrorHandler(on_x_io_error);
    // XSetIOErrorHandler returns the handler it replaces. On a second start that would be our own,
    // and storing it would make on_x_io_error call itself without end.
    if (gdk_handler != on_x_io_error) g_previous_io_handler = gdk_handler;

    const auto& ctx = app.context();
    files_ = std::make_unique<LocalFileServer>(ctx.local_data_dir, ctx.local_file_folders);
    std::string data_dir = ctx.webview_data_dir.string();
    std::string cache_dir = (ctx.webview_data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.c_str(), nullptr));
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
    // The context holds its own reference, so the manager is still valid when its cookie store is
    // fetched on the next line.
    g_object_unref(manager);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
    std::string cookie_file = (ctx.webview_data_dir / "cookies.sqlite").string();
    // Writes cookies to a file so that they outlast the run; windows with their own session do not
    // use this store.
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    const std::string& page_scheme = ctx.pages.scheme;
    // One scheme cannot have two handlers, and the pages' origin has to differ from that of the
    // local files.
    if (page_scheme.empty() || page_scheme == kFileScheme) return base::fail("the pages need a scheme of their own");
    page_origin_ = page_address(page_scheme, "");
    page_origin_.pop_back();  // no trailing "/"
    webkit_web_context_register_uri_scheme(context_, page_scheme.c_str(), on_page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context_, kFileScheme, on_file_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Module scripts, crypto.randomUUID, the clipboard and the microphone need a secure context.
    for (const char* scheme : {page_scheme.c_str(), kFileScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        // Pages and local files have different origins, and without this a fetch() from one scheme
        // to the other is refused before the response header is looked at.
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download), this);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation), this);
    }

    if (ctx.default_window_icon.valid()) {
        const auto& icon = ctx.default_window_icon;
        // g_bytes_new copies the pixels, so the icon does not depend on the App's buffer. A row
        // takes four bytes per pixel, which makes 128 bytes for a width of 32.
        GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        icon_ = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                          icon.width * 4);
        g_bytes_unref(pixels);
    } else if (!ctx.default_window_icon.rgba.empty()) {
        logger()->warn("default window icon ignored: {} bytes for {}x{}", ctx.default_window_icon.rgba.size(),
                       ctx.default_window_icon.width, ctx.default_window_icon.height);
    }
    std::string start_script;
    if (!ctx.pages.frame_key_global.empty()) {
        // A key of this run; the script that hands it over is the only place it appears.
        for (char c : base::uuid_v4()) {
            // A UUID's text of 36 characters loses its 4 hyphens, which leaves a key of 32.
            if (c != '-') frame_key_ += c;
        }
        // The property can be neither overwritten nor redefined, and it does not show up when the
        // page lists its globals. Both values go through quote(), so they are valid script
        // literals.
        start_script = "Object.defineProperty(globalThis," + bridge::quote(ctx.pages.frame_key_global) +
                       ",{value:" + bridge::quote(frame_key_) + ",writable:false,configurable:false,enumerable:false});";
    }
    // The application's script comes after the key, so it can already read it.
    start_script += ctx.pages.start_script;
    if (!start_script.empty()) {
        // Only documents of our own scheme, and only their top frame, ever run it.
        const std::string allowed = page_origin_ + "/*";
        // WebKit reads the list up to its null entry.
        const char* allow_list[] = {allowed.c_str(), nullptr};
        start_script_ = webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    }
    return base::ok();
}

// Answers a page address from the built-in assets, or with 503 when the App has gone. Since
// resolve() falls back on the start page, 404 is left for a table without one and for an asset
// that does not decode.
void GtkBackend::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    auto app = self->app_shared();
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!app) {
        finish(request, 503, "", "text/plain");
        return;
    }
    auto answer = app->context().assets.resolve(path != nullptr ? path : "");
    if (!answer) {
        finish(request, 404, answer.error(), "text/plain");
        return;
    }
    finish(request, 200, std::move(answer->bytes), answer->content_type);
}

// Answers a local-file address through the LocalFileServer, which alone decides what may be read;
// the status it gives goes to the page unchanged.
void GtkBackend::on_file_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = self->files_->serve(path != nullptr ? path : "");
    // Sent with refusals too: without the header the page's fetch() would fail as a network error
    // and the page could not read the status.
    const char* origin = self->page_origin_.c_str();
    if (answer.status != 200) {
        std::string shown = path != nullptr ? path : "";
        if (answer.status == 403) {
            logger()->warn("local file refused ({}): {}", answer.reason, shown);
        }
        finish(request, answer.status, "", "text/plain", origin);
        return;
    }
    // WebKit reads the stream on its own; a regular file is not pollable, so GIO reads it on
    // its worker threads and the main loop never waits for the disk.
    GInputStream* stream = g_unix_input_stream_new(answer.file.release(), TRUE);
    // The stream was given the descriptor with release() and closes it itself. The size comes from
    // the same answer as the file, and the last argument turns type guessing off.
    finish_stream(request, 200, stream, static_cast<gint64>(answer.size), answer.content_type, origin, true);
    g_object_unref(stream);
}

// Tells a new automation session the application's name and which view to drive. No view is made
// for it: it gets the one that already shows the main window, or null when that window is missing.
void GtkBackend::on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    auto app = self->app_shared();
    webkit_application_info_set_name(info, app ? app->context().package_name.c_str() : "");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer user) -> WebKitWebView* {
                         auto* backend = static_cast<GtkBackend*>(user);
                         auto app = backend->app_shared();
                         if (!app) return nullptr;
                         // The session drives the main window: the first one the context opens.
                         const auto& configured = app->context().windows;
                         auto main = configured.empty() ? nullptr : app->window(configured.front().label);
                         auto* impl = dynamic_cast<GtkWindowImpl*>(main.get());
                         return impl != nullptr ? impl->view() : nullptr;
                     }),
                     self);
}

// ------------------------------------------------------------------ downloads

GtkWindowImpl* window_of_view(App& app, WebKitWebView* view) {
    // This test is needed because a destroyed window returns null from view() and would otherwise
    // match a download that has no view.
    if (view == nullptr) return nullptr;
    for (auto& window : app.windows()) {
        auto* impl = dynamic_cast<GtkWindowImpl*>(window.get());
        if (impl != nullptr && impl->view() == view) return impl;
    }
    return nullptr;
}

// The part the user sees of an address: no query, no fragment.
std::string shown_address(const char* uri) {
    std::string text = uri != nullptr ? uri : "";
    return text.substr(0, text.find_first_of("?#"));
}

// Where a download is written until it is complete, beside its destination so that the last
// step is one rename on the same file system.
struct PendingSave {
    // For "/d/a.pdf" the partial file may be "/d/a.pdf.0000002a.part".
    std::string destination;
    std::string partial;
    // Set by the "failed" signal and read in "finished", which WebKit emits after a failure as
    // well.
    bool failed = false;
};

// Takes up a download that one of our pages has started and cancels any other. From here the path
// runs through on_decide_destination, choose_destination and save_to, and ends in the "finished"
// handler below.
void GtkBackend::on_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    auto app = self->app_shared();
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    GtkWindowImpl* window = app ? window_of_view(*app, webkit_download_get_web_view(download)) : nullptr;
    // Only files our own pages made; anything else a page might start is refused.
    const bool own = window != nullptr && window->bridged() && window->showing_own_page() && uri != nullptr &&
                     std::string_view(uri).starts_with("blob:" + self->page_origin_ + "/");
    if (!own) {
        logger()->warn("download refused: {}", shown_address(uri));
        webkit_download_cancel(download);
        return;
    }
    auto* pending = new PendingSave();
    // The download owns the record, so it lives as long as the signals that look it up by name and
    // is freed with the download, however that ends.
    g_object_set_data_full(G_OBJECT(download), "thevorn-save", pending,
                           [](gpointer p) { delete static_cast<PendingSave*>(p); });
    g_object_set_data(G_OBJECT(download), "thevorn-parent", window->gtk_window());
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                         auto* save = static_cast<PendingSave*>(g_object_get_data(G_OBJECT(d), "thevorn-save"));
                         if (save != nullptr) save->failed = true;
                         // A user who closes the dialog has done nothing wrong, so a cancelled
                         // download is not logged.
                         if (error != nullptr && !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                                  WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                             logger()->warn("download failed: {}", error->message);
                         }
                     }),
                     nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                         auto* save = static_cast<PendingSave*>(g_object_get_data(G_OBJECT(d), "thevorn-save"));
                         // No partial name means that the download ended before a destination was
                         // chosen, so there is nothing to rename or remove.
                         if (save == nullptr || save->partial.empty()) return;
                         if (save->failed) {
                             std::remove(save->partial.c_str());
                             return;
                         }
                         // A failed commit leaves an older file at the destination untouched, as
                         // the rename is the last step.
                         if (auto done = commit_file(save->partial, save->destination); !done) {
                             logger()->warn("saving {} failed: {}", save->destination, done.error());
                             std::remove(save->partial.c_str());
                             return;
                         }
                         logger()->info("download saved: {}", save->destination);
                     }),
                     nullptr);
}

// Passes a file name on to the dialog. WebKit waits for the destination after TRUE, so the main
// loop goes on while the user makes up their mind.
gboolean GtkBackend::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    auto* parent = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(download), "thevorn-parent"));
    // Only a plain file name is offered, never a folder the page picked.
    std::string name = std::filesystem::path(suggested != nullptr ? suggested : "").filename().string();
    // The name is the last part of the suggestion: "../x/report.pdf" gives "report.pdf". One that
    // ends in a slash gives an empty name and is replaced here.
    if (name.empty() || name == "." || name == "..") name = "download";
    g_object_ref(download);  // until a destination is set or the download is cancelled
    self->choose_destination(download, parent, name);
    return TRUE;  // the destination comes later, from the dialog
}

// Sets the download's destination to a partial file beside `path`, or cancels it for an empty path.
void save_to(WebKitDownload* download, const std::string& path) {
    // Must be called exactly once for each on_decide_destination, since its end drops the
    // reference taken there.
    auto* save = static_cast<PendingSave*>(g_object_get_data(G_OBJECT(download), "thevorn-save"));
    if (path.empty() || save == nullptr) {
        webkit_download_cancel(download);
    } else {
        save->destination = path;
        // The random part, padded to eight hex digits, keeps two downloads to the same destination
        // from writing into one file.
        save->partial = fmt::format("{}.{:08x}.part", path, g_random_int());
        // Should a file with the partial name exist after all, the download fails and does not
        // overwrite it.
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, save->partial.c_str());
    }
    g_object_unref(download);
}

void GtkBackend::choose_destination(WebKitDownload* download, GtkWindow* parent, const std::string& name) {
    if (!options_.save_folder.empty()) {
        // Under test the dialog answers itself: the given folder and the suggested name.
        const std::string path = (options_.save_folder / name).string();
        std::fprintf(stderr, "save: %s\n", path.c_str());
        save_to(download, path);
        return;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Guardar archivo", parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "_Cancelar", GTK_RESPONSE_CANCEL, "_Guardar",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The dialog itself has to ask about replacing a file: WebKit is given just the partial name,
    // and the rename at the end replaces without asking.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    // The user may have no download folder set up; the dialog then opens where GTK likes.
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        gtk_file_chooser_set_current_folder(chooser, downloads);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer user) {
                         auto* target = static_cast<WebKitDownload*>(user);
                         std::string path;
                         // Any other response, such as closing the dialog, leaves the path empty,
                         // and save_to takes that as a cancel.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 path = chosen;
                                 g_free(chosen);
                             }
                         }
                         gtk_widget_destroy(GTK_WIDGET(d));
                         save_to(target, path);
                     }),
                     download);
    gtk_widget_show(dialog);
}

// Shows a message or a question and returns at once; the answer reaches `done` later from the main
// loop. With dialogs_to_stderr the text is printed and `done` is called with true before this
// returns.
void GtkBackend::show_dialog(const DialogRequest& request, std::function<void(bool)> done) {
    if (options_.dialogs_to_stderr) {
        std::fprintf(stderr, "%s%s%s\n", request.title.c_str(), request.title.empty() ? "" : ": ",
                     request.message.c_str());
        done(true);
        return;
    }
    // Error and warning come before the question, so a warning that asks keeps its warning sign.
    GtkMessageType type = request.kind == DialogKind::Error     ? GTK_MESSAGE_ERROR
                          : request.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                          : request.ask                         ? GTK_MESSAGE_QUESTION
                                                                : GTK_MESSAGE_INFO;
    // The text is data, never a format string.
    const bool own_labels = request.ask && !request.yes_label.empty() && !request.no_label.empty();
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                               own_labels    ? GTK_BUTTONS_NONE
                                               : request.ask ? GTK_BUTTONS_YES_NO
                                                             : GTK_BUTTONS_OK,
                                               "%s", request.message.c_str());
    // Both labels must be given, otherwise the stock buttons are used. The new buttons carry the
    // same response codes as the stock ones, so the handler below needs no case for them.
    if (own_labels) {
        // Labels are plain text, never mnemonics: an underscore in them stays an underscore.
        GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(dialog), request.no_label.c_str(), GTK_RESPONSE_NO);
        GtkWidget* yes = gtk_dialog_add_button(GTK_DIALOG(dialog), request.yes_label.c_str(), GTK_RESPONSE_YES);
        gtk_button_set_use_underline(GTK_BUTTON(no), FALSE);
        gtk_button_set_use_underline(GTK_BUTTON(yes), FALSE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The callback goes on the heap because the dialog outlives this call. The signal's closure
    // owns it and deletes it when the dialog is destroyed.
    auto* callback = new std::function<void(bool)>(std::move(done));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer user) {
            // Closing the window counts as false, even when OK is the sole button. After the
            // answer the function is replaced by an empty one, so a second response cannot call
            // the caller again.
            auto* fn = static_cast<std::function<void(bool)>*>(user);
            (*fn)(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
            *fn = [](bool) {};
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        callback, [](gpointer user, GClosure*) { delete static_cast<std::function<void(bool)>*>(user); },
        G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

// The first of the user's BROWSER commands that starts; false when none names a program that does.
bool spawn_user_browser(const std::string& url) {
    const char* browser = std::getenv("BROWSER");
    // An empty variable is treated like a missing one, and open_url goes on to the desktop's
    // handler.
    if (browser == nullptr || *browser == '\0') return false;
    for (auto& command : browser_commands(browser, url)) {
        // The pointers lead into the words of `command`, which stay in place until the spawn has
        // returned.
        std::vector<char*> argv;
        for (auto& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        // Success means that the program was started, not that it opened the address; its exit
        // status is not looked at.
        const bool spawned = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                           nullptr, &error);
        g_clear_error(&error);
        if (spawned) return true;
    }
    return false;
}

base::Status GtkBackend::open_url(const std::string& url) {
    // The desktop convention: a browser the user named wins over the desktop's default handler.
    if (spawn_user_browser(url)) return base::ok();
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return base::ok();
    std::string gio_error = error != nullptr ? error->message : "no handler";
    // This also sets the pointer back to null, which the second spawn requires, as GLib expects no
    // error to be pending there.
    g_clear_error(&error);
    // Fall back to xdg-open with an argument list.
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    if (g_spawn_async(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &error)) {
        return base::ok();
    }
    std::string spawn_error = error != nullptr ? error->message : "spawn failed";
    g_clear_error(&error);
    // Both reasons are reported, the desktop handler's first, because either may be the one that
    // has to be mended.
    return base::fail(fmt::format("cannot open {}: {}; {}", url, gio_error, spawn_error));
}

}  // namespace

std::unique_ptr<Backend> make_backend(GtkOptions options) { return std::make_unique<GtkBackend>(options); }

// Looks at the environment alone and opens no connection, so a true answer still allows
// gtk_init_check to fail.
bool display_available() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Call it first on the main thread, before any other use of X11 or GTK and before other threads
// start: XInitThreads has to precede every Xlib call, and the thread that calls this is the one
// recorded as main.
void init_x11_threads() {
    XInitThreads();
    use_x11_display();
    // WebKit's web processes initialise GTK too and would take Wayland on their own: told through
    // the environment they inherit, set here while no other thread can read it.
    ::setenv("GDK_BACKEND", "x11", 1);
    choose_painting_mode();
    g_main_thread = pthread_self();
}

namespace {

// Blocks until the user has closed the box. gtk_dialog_run turns a main loop of its own, so it
// works before gtk_main has started as well as from inside a loop callback.
void run_error_dialog(const std::string& caption, const std::string& text) {
    // The text is data for "%s", never a format of its own.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

// Shows an error and returns once it has been closed; false means that it could not be shown. On
// the main thread it opens GTK itself if need be, while from another thread it relies on a running
// main loop and waits for that to show the box.
bool show_error_dialog(const std::string& caption, const std::string& text, bool on_main_thread) {
    if (!display_available()) return false;
    if (on_main_thread) {
        use_x11_display();
        if (!gtk_init_check(nullptr, nullptr)) return false;
        run_error_dialog(caption, text);
        return true;
    }
    if (gtk_main_level() == 0) return false;  // nobody would show it
    // Shared between the waiting thread and the idle callback; each holds a reference, so neither
    // depends on the other being done first.
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::string caption, text;
    };
    auto wait = std::make_shared<Wait>();
    wait->caption = caption;
    wait->text = text;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& w = *static_cast<std::shared_ptr<Wait>*>(data);
            run_error_dialog(w->caption, w->text);
            // The lock is taken after the dialog has closed, so it is held just for setting the
            // flag.
            std::lock_guard lock(w->mutex);
            w->done = true;
            w->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Wait>(wait), [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
    std::unique_lock lock(wait->mutex);
    // The test of `done` covers both a dialog that was closed before the wait began and a wake-up
    // without cause.
    wait->cv.wait(lock, [&] { return wait->done; });
    return true;
}

// Gives the WebKitWebView of a window, or null for a destroyed one or one from another backend. No
// reference is taken for the caller, so the pointer is good while the window lives.
void* webview_of(Window& window) {
    auto* impl = dynamic_cast<GtkWindowImpl*>(&window);
    return impl != nullptr ? static_cast<void*>(impl->view()) : nullptr;
}

}  // namespace shell::gtk
