// The platform sign-in over a real window and bridge: the application's own context, command
// road and setup listeners, its main page in WebKit under Xvfb, and the platform fake. A page
// asks for the sign-in address; the link the fake's login answer sends on, delivered as a second
// start delivers it, signs in and reaches the page as "auth://changed". Without a sign-in started
// in the app, a delivered link changes nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../../shell/gtk/harness.hpp"
#include "app/app_config.hpp"
#include "app/clipboard_poller.hpp"
#include "app/command_binding.hpp"
#include "app/kept_membership.hpp"
#include "base/http_client.hpp"
#include "platform_fake.hpp"
#include "shell/gtk/backend.hpp"
#include "store/data_dirs.hpp"
#include "web/embedded_assets.hpp"

namespace {

using namespace std::chrono_literals;
namespace app = thevorn_overlay_lib::app;
using gtk_test::eval;
using gtk_test::import_bridge;
using gtk_test::pump_for;
using gtk_test::pump_until;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformUser;


// The platform's login answer for `url`: where it sends the browser on to.
std::string followed_link(const std::string& url) {
    base::http::ClientOptions options;
    options.same_origin_redirects = true;
    auto client = base::http::Client::create(options);
    if (!client) return {};
    auto answer = client->get(url);
    if (!answer) return {};
    return answer->header("Location").value_or("");
}

class SignInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell::gtk::display_available()) GTEST_SKIP() << "no display";
        if (gtk_test::pages().entries.empty()) GTEST_SKIP() << "no pages built";
        home = gtk_test::fresh_dir("sign-in-window");
        // The user's folders and key store stay out of reach: a key file under the test folder.
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(fake.start());
        fake.export_origin();

        const auto local = thevorn_overlay_lib::store::local_data_dir();
        std::filesystem::create_directories(local);
        auto context = app::generated_context(shell::AssetTable(thevorn_overlay_lib::web::embedded_assets()), local);
        shell::Builder builder;
        builder.plugin_deep_link().plugin_opener().plugin_dialog();
        builder.invoke_handler(app::app_command_handler());
        builder.setup([](shell::App& running) {
            app::install_platform_sign_in(running);
            return base::ok();
        });
        shell::gtk::GtkOptions options;
        options.dialogs_to_stderr = true;
        auto built = builder.build(std::move(context), shell::gtk::make_backend(options));
        ASSERT_TRUE(built) << built.error();
        application = *built;
        auto started = application->start();
        ASSERT_TRUE(started) << started.error();
        main = application->window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(gtk_test::wait_loaded(*main));
        auto listening = eval(*main, import_bridge() + R"(
            window.__auth = [];
            await b.listen('auth://changed', e => window.__auth.push(e.payload));
            return 1;)");
        ASSERT_TRUE(listening) << listening.error();
    }
    void TearDown() override {
        if (application) {
            for (auto& window : application->windows()) [[maybe_unused]] auto gone = window->destroy();
            pump_for(50ms);
        }
        fake.stop();
        ::unsetenv("THEVORN_PLATFORM_URL");
        gtk_test::remove_dir(home);
    }

    base::Json announced() {
        auto seen = eval(*main, "return window.__auth;");
        return seen ? *seen : base::Json::array();
    }
    // A second start of the program hands its arguments over like this.
    void deliver(const std::string& link) { application->deliver_deep_links({"/usr/bin/thevorn-overlay", link}); }

    PlatformFake fake;
    std::filesystem::path home;
    std::shared_ptr<shell::App> application;
    std::shared_ptr<shell::Window> main;
};

TEST_F(SignInWindow, TheLinkOfASignInStartedByThePageSignsInAndThePageHearsIt) {
    auto url = eval(*main, import_bridge() + "return await b.invoke('corvanth_login_url');");
    ASSERT_TRUE(url) << url.error();
    ASSERT_TRUE(url->is_string());
    EXPECT_TRUE(url->get<std::string>().starts_with(fake.origin() + "/discord/login?")) << *url;

    const std::string link = followed_link(url->get<std::string>());
    ASSERT_TRUE(link.starts_with(thevorn_fakes::kDeepLinkAuthPrefix)) << link;
    deliver(link);
    base::Json seen;
    ASSERT_TRUE(pump_until([&] {
        seen = announced();
        return seen.size() == 1;
    }, 15s));
    EXPECT_EQ(seen[0]["loggedIn"], true);
    EXPECT_EQ(seen[0]["guildMember"], true);
    ASSERT_TRUE(seen[0]["user"].is_object()) << seen.dump();
    EXPECT_EQ(seen[0]["user"]["id"], "u-member");
    EXPECT_EQ(fake.request_count("/auth/desktop/token"), 1u);
    // The shell's access test follows: the announcement has the kept state read again.
    auto membership = application->state<app::GuildMembership>();
    ASSERT_TRUE(membership);
    EXPECT_TRUE(pump_until([&] { return membership->is_guild_member(); }, 10s));

    // The same sign-in cannot be completed twice: a later link finds nothing pending.
    deliver(std::string(thevorn_fakes::kDeepLinkAuthPrefix) + fake.issue_code(PlatformUser::NonMember));
    pump_for(1s);
    EXPECT_EQ(announced().size(), 1u);
    EXPECT_EQ(fake.request_count("/auth/desktop/token"), 1u);
}

TEST_F(SignInWindow, ALinkNobodyAskedForChangesNothing) {
    deliver(std::string(thevorn_fakes::kDeepLinkAuthPrefix) + fake.issue_code(PlatformUser::Member));
    pump_for(1500ms);
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(fake.request_count("/auth/desktop/token"), 0u);
    auto state = eval(*main, import_bridge() + "return await b.invoke('corvanth_auth_state', {forceRefresh: true});");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["loggedIn"], false);
}

}  // namespace
