// The commands that wait for the network keep their answers but never hold up the main loop: the
// step runs on the blocking pool while the loop goes on, and the page is answered once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commands_test_support.hpp"
#include "fake_services.hpp"
#include "../app/headless_app.hpp"

namespace {

using namespace commands_test;
using base::Json;
using namespace std::chrono_literals;

struct NetworkCase {
    const char* command;
    Json payload;
    const char* answer;
};

void PrintTo(const NetworkCase& c, std::ostream* out) { *out << c.command; }

class NetworkCommands : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkCommands, MainLoopTicksWhileTheStepWaitsAndThePageIsAnsweredOnce) {
    const NetworkCase& c = GetParam();
    Gate entered;  // the step has started waiting
    Gate release;  // opened by the tick on the main loop
    std::atomic<bool> step_done{false};
    std::atomic<bool> step_released{false};
    const auto step = [&] {
        entered.open();
        step_released = release.wait_for(5s);
        step_done = true;
    };

    auto services = base_services();
    auto community = std::make_shared<FakeCommunity>();
    community->network_step = step;
    auto updates = std::make_shared<FakeUpdates>();
    updates->network_step = step;
    services.community = community;
    services.updates = updates;
    auto pool = std::make_shared<cmd::BlockingPool>("network-test");
    auto dispatcher = std::make_shared<cmd::CommandDispatcher>(app::command_registry(), services.table(), pool);

    shell::Builder builder;
    builder.invoke_handler(app::shell_command_handler(dispatcher));
    auto [backend, application] = app_test::start_headless_app(std::move(builder));
    ASSERT_TRUE(application);

    // The page's call; its answer comes back through the main loop, as the bridge delivers it.
    std::vector<base::Result<std::string>> answers;
    application->handle_invoke(
        shell::Invocation{"main", c.command, c.payload},
        shell::Responder([&](base::Result<std::string> answer) {
            application->post([&answers, answer = std::move(answer)] { answers.push_back(answer); });
        }));

    // A tick on the main loop while the step waits; it is what lets the step finish.
    bool ticked_during_step = false;
    application->post([&] {
        ASSERT_TRUE(entered.wait_for(5s)) << "the network step never started";
        ticked_during_step = !step_done.load();
        release.open();
    });

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (answers.empty() && std::chrono::steady_clock::now() < deadline) {
        if (backend->run_pending() == 0) std::this_thread::sleep_for(1ms);
    }
    pool->shutdown();
    backend->run_pending();

    EXPECT_TRUE(ticked_during_step) << c.command;
    EXPECT_TRUE(step_released) << c.command << ": the step waited on the main loop";
    ASSERT_EQ(answers.size(), 1U) << c.command;
    EXPECT_EQ(answers[0].value(), c.answer) << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    AllFour, NetworkCommands,
    ::testing::Values(NetworkCase{"corvanth_auth_state", Json{{"forceRefresh", true}}, R"({"loggedIn":false})"},
                      NetworkCase{"corvanth_exchange_code", Json{{"code", "abc"}}, R"({"loggedIn":true})"},
                      NetworkCase{"corvanth_logout", Json::object(), "null"},
                      NetworkCase{"overlay_update_status", Json::object(),
                                  R"({"currentVersion":"0.2.114","updateAvailable":false})"}),
    [](const auto& info) { return std::string(info.param.command); });

// An argument error of such a command is answered inside the call, before anything reaches the
// pool.
TEST(NetworkCommandArguments, AreRefusedBeforeTheHandlerReturns) {
    auto services = base_services();
    auto community = std::make_shared<FakeCommunity>();
    services.community = community;
    Harness h(services);
    Answers answers;
    ASSERT_TRUE(h.invoke("corvanth_exchange_code", Json{{"code", 7}}, answers));
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers.all()[0].error(),
              args_error("code", "corvanth_exchange_code", "invalid type: integer `7`, expected a string"));
    EXPECT_TRUE(community->log.entries().empty());
}

}  // namespace
