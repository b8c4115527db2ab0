// The fourteen platform feature commands through the dispatcher of a headless application,
// signed out and signed in against the loopback fake: what each answers and what it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/command_binding.hpp"
#include "app/platform_features.hpp"
#include "commands/blocking_pool.hpp"
#include "commands/dispatch.hpp"
#include "platform/user_data.hpp"
#include "platform_fake.hpp"
#include "../app/headless_app.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace std::chrono_literals;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformUser;

// Counts page events by name and drops their payloads, which is enough for the tests to tell
// whether an emit happened. The mutex is there because commands are handed a pool, so an emit can
// come from another thread while the test body reads a count.
class Events final : public store::PageEvents {
public:
    void emit(std::string_view name, const base::OrderedJson&) override { add(name); }
    void emit(std::string_view name, const base::Json&) override { add(name); }
    void emit_direct(std::string_view name, const base::OrderedJson&) override { add(name); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
    // Reading through operator[] adds a missing name with zero, so an event that was never emitted
    // counts as 0. That insertion is also why this method is not const.
    std::size_t count(const std::string& name) {
        std::lock_guard lock(mutex_);
        return counts_[name];
    }

private:
    void add(std::string_view name) {
        std::lock_guard lock(mutex_);
        counts_[std::string(name)] += 1;
    }
    std::mutex mutex_;
    std::map<std::string, std::size_t> counts_;
};

// Joins the whole path a page call takes: invocation, shell handler, dispatcher, PlatformFeatures,
// PlatformLive, then HTTP to the fake on loopback. GoogleTest builds a new fixture for each test,
// so tokens and event counts start afresh.
class PlatformCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake has to be running before its origin is read for the base URL below. A failed
        // assertion here ends SetUp, and the test body is then skipped.
        ASSERT_TRUE(fake.start());
        fake.live().set_clock_seconds(30.0);
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, so the removal that follows is what lets each begin without a
        // saved token.
        dir = std::filesystem::temp_directory_path() / ("platform_commands_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        tokens = std::make_shared<corvanth::PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        corvanth_live::PlatformLiveEnv env;
        env.site.base_url = fake.origin();
        env.site.request_timeout = 5s;
        // Both callbacks go to the token store when they are called, not now. A test can therefore
        // save a token after SetUp and the live object built here will see it.
        env.load_token = [this] { return tokens->load_with_generation(); };
        env.token_generation = [this] { return tokens->generation(); };
        env.events = events;
        // This is a plain pointer to a fixture member, so the board must outlive whatever uses it.
        // The app is declared after the board and is therefore destroyed before it.
        env.board = &board;
        auto live = std::make_shared<corvanth_live::PlatformLive>(std::move(env));
        commands::ServiceTable table;
        table.put<commands::CommunityFeatures>(std::make_shared<app::PlatformFeatures>(live));
        // The same recorder is also in the live environment, so one count covers emits from either
        // side.
        table.put<store::PageEvents>(events);
        pool = std::make_shared<commands::BlockingPool>("platform-commands-test");
        auto dispatcher = std::make_shared<commands::CommandDispatcher>(app::command_registry(), table, pool);
        shell::Builder builder;
        builder.invoke_handler(app::shell_command_handler(dispatcher));
        started = app_test::start_headless_app(std::move(builder));
        ASSERT_TRUE(started.app);
    }
    void TearDown() override {
        // The order matters: the pool stops first, then the work it left for the main loop is run,
        // and only then do the fake and the directory go away. The null checks cover a SetUp that
        // stopped early, since TearDown still runs after that.
        if (pool) pool->shutdown();
        if (started.backend) started.backend->run_pending();
        fake.stop();
        std::filesystem::remove_all(dir);
    }
    // The page's call and its answer: the JSON text, or "error " and the text.
    std::string call(const std::string& command, base::Json payload = base::Json::object()) {
        std::optional<std::string> answer;
        std::mutex mutex;
        started.app->handle_invoke(shell::Invocation{"main", command, std::move(payload)},
                                   shell::Responder([&](base::Result<std::string> result) {
                                       std::lock_guard lock(mutex);
                                       // Success and failure are folded into one string, so a test
                                       // can compare either outcome with a single expected text.
                                       answer = result ? *result : "error " + result.error();
                                   }));
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        // No other code runs the headless main loop, so waiting must also pump it, or work queued
        // there would never finish. It sleeps only when nothing was pending. The 15 s limit leaves
        // room for a request that runs to its 5 s timeout.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (answer) return *answer;
            }
            if (std::chrono::steady_clock::now() > deadline) return "no answer";
            if (started.backend->run_pending() == 0) std::this_thread::sleep_for(1ms);
        }
    }

    PlatformFake fake;
    std::filesystem::path dir;
    std::shared_ptr<corvanth::PlatformTokenStore> tokens;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    vornpilot::DinoBoard board;
    std::shared_ptr<commands::BlockingPool> pool;
    app_test::HeadlessApp started;
};

TEST_F(PlatformCommands, SignedOut) {
    const std::map<std::string, base::Json> token_needed = {
        {"corvanth_garage", base::Json::object()},
        {"corvanth_garage_action", {{"action", "park"}}},
        {"corvanth_graveyard", {{"history", false}}},
        {"corvanth_graveyard_action", {{"action", "revive"}, {"graveId", "gr-done"}}},
        {"corvanth_storage_action", {{"action", "swap"}, {"slot", "1"}, {"mode", nullptr}}},
    };
    for (const auto& [command, payload] : token_needed) EXPECT_EQ(call(command, payload), "error not logged in") << command;
    // These two share one text for a missing sign-in and a failed fetch, so the text alone cannot
    // tell them apart. The empty request list checked next can.
    EXPECT_EQ(call("corvanth_refresh_live"), "error not logged in or fetch failed");
    EXPECT_EQ(call("corvanth_refresh_storage", {{"force", true}}), "error not logged in or fetch failed");
    // This must stay ahead of the public commands below, which do reach the fake.
    EXPECT_TRUE(fake.requests().empty());

    // The 29 characters end at the opening quote of the third key, so only the two null members
    // are compared.
    EXPECT_EQ(call("corvanth_dino_state").substr(0, 29), R"({"live":null,"storage":null,")");
    EXPECT_EQ(call("get_feed_history"), "[]");
    EXPECT_TRUE(call("corvanth_features").starts_with(R"({"maintenance")"));
    EXPECT_TRUE(call("pergaminos_catalog").starts_with(R"({"categories")"));
    EXPECT_TRUE(call("pergaminos_page", {{"cat", "especies"}, {"locale", nullptr}}).starts_with("{"));
    // The null locale in the payload was sent as "es".
    EXPECT_EQ(fake.requests().back().target, "/api/public/pergaminos/page?cat=especies&locale=es");
    EXPECT_EQ(call("corvanth_corv_chat", {{"message", "hola"}}),
              R"({"content":"Hola, soy Corv. Te leo como invitado: hola","threadId":"th-guest","actions":[{"kind":"open","tab":"dino"}],"error":null})");
    EXPECT_NE(fake.requests().back().body.find(R"("pageContext":"overlay")"), std::string::npos);
    EXPECT_EQ(call("feed_send_test"), "null");
    EXPECT_EQ(events->count("feed://events"), 1u);
    EXPECT_TRUE(call("get_feed_history").starts_with(R"([{"amount":25,"category":"economy")"));
}

TEST_F(PlatformCommands, SignedIn) {
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    EXPECT_TRUE(call("corvanth_refresh_live").starts_with(R"({"online":true,"inGame":true)"));
    EXPECT_EQ(events->count("dino://update"), 1u);
    EXPECT_TRUE(call("corvanth_refresh_storage", {{"force", true}}).starts_with(R"({"capacity":6)"));
    // The force flag is what shows up as sync=1 in the query.
    EXPECT_EQ(fake.requests().back().target, "/api/me/storage?sync=1");
    EXPECT_EQ(events->count("corvanth://storage"), 1u);
    // Depends on the two refreshes above: the state returns what they fetched, where the
    // signed-out test gets null for both.
    const auto state = call("corvanth_dino_state");
    EXPECT_TRUE(state.starts_with(R"({"live":{"online":true)")) << state;
    EXPECT_NE(state.find(R"("storage":{"capacity":6)"), std::string::npos);

    EXPECT_TRUE(call("corvanth_garage").starts_with("{"));
    EXPECT_TRUE(call("corvanth_garage_action", {{"action", "park"}, {"id", nullptr}}).starts_with(R"({"id":"gar-p1")"));
    EXPECT_EQ(call("corvanth_garage_action", {{"action", "restore"}, {"id", "../x"}}), "error unsupported garage action");
    EXPECT_TRUE(call("corvanth_graveyard", {{"history", true}}).starts_with(R"({"events")"));
    EXPECT_EQ(call("corvanth_graveyard_action", {{"action", "revive"}, {"graveId", "gr-wait"}}), "error Aún no puede revivir");
    EXPECT_EQ(call("corvanth_storage_action", {{"action", "swap"}, {"slot", "2"}, {"mode", "keep"}}),
              R"({"action":"swap","mode":"keep","ok":true,"slot":"2"})");
    EXPECT_EQ(call("corvanth_storage_action", {{"action", "../../auth/desktop/logout"}, {"slot", "1"}}),
              "error unsupported storage action");
    // The action's dot segments would alter a request path. The zero count shows that the refusal
    // came without a request to the logout route.
    EXPECT_EQ(fake.request_count("/auth/desktop/logout"), 0u);
    // Sixty characters reach just past the first letter of the key after the content, so the
    // thread id is not compared.
    EXPECT_EQ(call("corvanth_corv_chat", {{"message", "hola"}, {"pageContext", "mapa"}}).substr(0, 60),
              R"({"content":"Hola, soy Corv. Te leo desde tu cuenta: hola","t)");
    EXPECT_EQ(fake.requests().back().path, "/api/me/corv/chat");
    EXPECT_EQ(call("corvanth_corv_chat", {{"message", " "}}), "error invalid message");
}

}  // namespace
