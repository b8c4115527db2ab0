// The tray as the desktop sees it: on a session bus of the test's own (dbus-run-session), a fake
// StatusNotifierWatcher takes the indicator's registration; the menu is read through dbusmenu,
// follows a language change, and its "show" entry maps the main window.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../shell/gtk/harness.hpp"
#include "app/app_config.hpp"
#include "app/tray.hpp"
#include "shell/gtk/backend.hpp"
#include "state/app_state.hpp"
#include "store/data_dirs.hpp"
#include "web/embedded_assets.hpp"

namespace {

using namespace std::chrono_literals;
namespace app = thevorn_overlay_lib::app;
using gtk_test::pump_for;
using gtk_test::pump_until;

// Read before any test runs: another suite of this binary clears it for its own reasons.
const std::string kSessionBus = [] {
    // getenv gives null for an unset variable, which std::string must not be built from. The empty
    // string stands for "no bus", and SetUp then skips.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return std::string(address ? address : "");
}();

// GDBus checks incoming calls against this description, so the handlers below see only the methods
// and properties declared here, with arguments of these types.
constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

// The panel side: owns the watcher's name and remembers who registered which item.
struct FakeWatcher {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    // Zero means not registered, for this id and the next; the destructor relies on it after a
    // `start` that failed early.
    guint object = 0;
    guint name = 0;
    // The bus name of the connection that registered the item, and the address for the calls
    // below. Empty until a registration arrives, which is what the test waits for.
    std::string item_sender;
    std::string item_path;

    bool start() {
        GError* error = nullptr;
        // A connection of the watcher's own rather than GLib's shared one, so it and the indicator
        // talk over the bus like two programs although they share a process. The message bus flag
        // makes GDBus say hello to the bus and get a unique name.
        bus = g_dbus_connection_new_for_address_sync(
            kSessionBus.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus == nullptr) {
            g_clear_error(&error);
            return false;
        }
        info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeWatcher*>(data);
                if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                    const gchar* service = nullptr;
                    // "&s" borrows the string from `parameters`, so it is not freed here and is
                    // copied into the fields.
                    g_variant_get(parameters, "(&s)", &service);
                    self->item_sender = sender;
                    // The argument may be an object path or a bus name: "/some/item" is kept as
                    // the path, while ":1.5" leads to the default "/StatusNotifierItem".
                    self->item_path = service[0] == '/' ? service : "/StatusNotifierItem";
                }
                // Host registrations end here too. Neither method has a return value, so an empty
                // answer fits both.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
               gpointer data) -> GVariant* {
                auto* self = static_cast<FakeWatcher*>(data);
                // Says that a panel is present to show the item.
                if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
                if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
                const gchar* none[] = {nullptr};
                const gchar* one[] = {self->item_sender.c_str(), nullptr};
                // What remains is the list of registered items. The -1 makes GLib read up to the
                // closing null, so `none` gives an empty list.
                return g_variant_new_strv(self->item_sender.empty() ? none : one, -1);
            },
            nullptr,
            {}};
        // The object is exported before the name is requested, so whoever sees the name appear can
        // call it at once. The handlers keep `this`, so the watcher has to stay at its address
        // until the destructor unregisters the object.
        object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                                   nullptr, nullptr);
        // Set by the name-acquired callback, which runs from the main loop; therefore the wait
        // below pumps instead of blocking.
        bool owned = false;
        name = g_bus_own_name_on_connection(
            bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; }, nullptr, &owned,
            nullptr);
        return pump_until([&] { return owned; }, 5s);
    }
    // Releases in reverse order of `start`: the connection goes last because giving up the name
    // and the object still needs it.
    ~FakeWatcher() {
        if (name != 0) g_bus_unown_name(name);
        if (object != 0) g_dbus_connection_unregister_object(bus, object);
        if (info != nullptr) g_dbus_node_info_unref(info);
        if (bus != nullptr) g_object_unref(bus);
    }

    // An asynchronous call, answered while the loop runs (the indicator answers from it too).
    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
        // Stays null on an error. Otherwise the caller owns the answer and has to unref it, while
        // floating `parameters` are taken over by the call.
        GVariant* answer = nullptr;
        bool done = false;
        struct Wait {
            GVariant** answer;
            bool* done;
        } wait{&answer, &done};
        g_dbus_connection_call(
            bus, item_sender.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                *w->answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                *w->done = true;
            },
            &wait);
        pump_until([&] { return done; }, 5s);
        return answer;
    }

    std::string menu_path() {
        GVariant* answer = call(item_path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
        // Without an answer the path is empty, and `entries` then returns an empty list.
        if (answer == nullptr) return {};
        GVariant* boxed = nullptr;
        // The property arrives wrapped in a variant, and unpacking it creates a reference of its
        // own, so both are released below. The path is copied before that.
        g_variant_get(answer, "(v)", &boxed);
        std::string path = g_variant_get_string(boxed, nullptr);
        g_variant_unref(boxed);
        g_variant_unref(answer);
        return path;
    }

    // (id, label) of the menu's top-level entries.
    std::vector<std::pair<int, std::string>> entries() {
        // Also returned empty when the menu does not answer, so callers can simply ask again until
        // it does.
        std::vector<std::pair<int, std::string>> found;
        const auto path = menu_path();
        if (path.empty()) return found;
        const gchar* properties[] = {"label", nullptr};
        // Asks for the layout from the root entry 0 with unlimited depth (-1), limited to the
        // "label" property.
        GVariant* answer = call(path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii^as)", 0, -1, properties));
        if (answer == nullptr) return found;
        guint revision = 0;
        GVariant* layout = nullptr;
        // The layout is a tuple of id, properties and children; "@" hands it over whole, as a new
        // reference.
        g_variant_get(answer, "(u@(ia{sv}av))", &revision, &layout);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            // Each child is boxed in a variant of its own. Box, child and properties are separate
            // references, hence three unrefs per round.
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* props = nullptr;
            g_variant_get_child(child, 0, "i", &id);
            props = g_variant_get_child_value(child, 1);
            const gchar* label = nullptr;
            // The label is borrowed from `props` and copied into the list before that is released.
            // An entry without a label, such as a separator, is left out.
            if (g_variant_lookup(props, "label", "&s", &label)) found.emplace_back(id, label);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(answer);
        return found;
    }

    void click(int id) {
        // Sends the event a panel sends for a click. The reply carries nothing of use, so the
        // caller has to wait for the effect itself.
        GVariant* answer = call(menu_path(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (answer != nullptr) g_variant_unref(answer);
    }
};

// Puts the fake panel side on the bus and starts the application with a hidden main window; the
// test itself builds the tray.
class TrayIndicator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell::gtk::display_available()) GTEST_SKIP() << "no display";
        if (kSessionBus.empty()) GTEST_SKIP() << "no session bus of the test's own";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kSessionBus.c_str(), 1);
        home = gtk_test::fresh_dir("tray-indicator");
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        // The watcher owns its name before any tray exists, so the indicator finds it when it
        // registers.
        ASSERT_TRUE(watcher.start());
        const auto local = thevorn_overlay_lib::store::local_data_dir();
        std::filesystem::create_directories(local);
        auto context = app::generated_context(shell::AssetTable(thevorn_overlay_lib::web::embedded_assets()), local);
        // Hidden at the start, so that the "show" entry has something to change.
        context.windows.front().visible = false;
        shell::Builder builder;
        // Kept in the fixture as well, because the test changes the language through it.
        state = thevorn_overlay_lib::state::AppState::create();
        builder.manage(state);
        shell::gtk::GtkOptions options;
        options.dialogs_to_stderr = true;
        auto built = builder.build(std::move(context), shell::gtk::make_backend(options));
        ASSERT_TRUE(built) << built.error();
        application = *built;
        ASSERT_TRUE(application->start());
    }
    void TearDown() override {
        if (application) {
            for (auto& window : application->windows()) [[maybe_unused]] auto gone = window->destroy();
            pump_for(50ms);
        }
        gtk_test::remove_dir(home);
    }

    // Declared first and so destroyed last: the watcher stays on the bus until the application has
    // been released.
    FakeWatcher watcher;
    std::filesystem::path home;
    std::shared_ptr<thevorn_overlay_lib::state::AppState> state;
    std::shared_ptr<shell::App> application;
};

TEST_F(TrayIndicator, TheHostReadsTheLabelsFollowsTheLanguageAndShowMapsTheMainWindow) {
    ASSERT_TRUE(app::build_tray(*application));
    ASSERT_TRUE(pump_until([&] { return !watcher.item_sender.empty(); }, 30s)) << "no item registered";
    std::vector<std::pair<int, std::string>> entries;
    ASSERT_TRUE(pump_until([&] {
        // Fetched anew each round. The calls inside pump the main loop themselves, which the
        // indicator needs in order to answer.
        entries = watcher.entries();
        return entries.size() == 2;
    }, 10s));
    // With fresh settings and no language chosen the labels are Spanish.
    EXPECT_EQ(entries[0].second, "Mostrar ventana");
    EXPECT_EQ(entries[1].second, "Salir");

    // The setting is changed before the refresh, which is what brings the new language into the
    // menu.
    state->settings->tree.with([](base::Json& tree) { tree["language"] = "en"; });
    app::refresh_tray_menu(*application);
    ASSERT_TRUE(pump_until([&] {
        entries = watcher.entries();
        // The size is tested before the first entry is read, since a round without an answer gives
        // an empty list.
        return entries.size() == 2 && entries[0].second == "Show window";
    }, 10s));
    EXPECT_EQ(entries[1].second, "Quit");

    auto main = application->window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->is_visible());
    // Uses the id from the list read after the refresh, so it belongs to the menu as it is now.
    watcher.click(entries[0].first);
    EXPECT_TRUE(pump_until([&] { return main->is_visible(); }, 10s));
}

}  // namespace
