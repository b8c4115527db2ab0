/*
 * Checks commands whose work runs on a blocking thread pool: how their answers, failures, panics
 * and cancellations come back, and how many threads slow work may hold. A harness built from a
 * service table carries the dispatcher and the pool; fake services supply the work and record what
 * reached them. Tests that need a job to stay busy hold it at a gate and open that gate later, so
 * order is controlled without relying on timing. Objects captured by such jobs have to outlive the
 * harness, which is why they are declared before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/dispatch.hpp"
#include "commands_test_support.hpp"
#include "fake_services.hpp"
#include "telemetry/counters.hpp"

namespace {

using namespace commands_test;
using base::Json;
namespace telemetry = thevorn_overlay_lib::telemetry;

TEST(AsyncCommands, ArgumentErrorsArriveAfterTheHandlerReturned) {
    auto services = base_services();
    auto platform = std::make_shared<FakeCommunity>();
    services.community = platform;
    Harness h(services);
    EXPECT_EQ(h.call("corvanth_graveyard").error(), missing("history", "corvanth_graveyard"));
    // An empty log shows that the failed argument stopped the call before the service was touched.
    EXPECT_TRUE(platform->log.entries().empty());
}

TEST(AsyncCommands, JobFailuresPassTheirTextUnchanged) {
    auto services = base_services();
    auto platform = std::make_shared<FakeCommunity>();
    platform->work = [](const std::string&) { return base::Result<Json>(base::fail("pergaminos http 503")); };
    services.community = platform;
    Harness h(services);
    EXPECT_EQ(h.call("pergaminos_catalog").error(), "pergaminos http 503");
}

TEST(AsyncCommands, JobsThatThrowAnswerTheTaskPanicText) {
    auto services = base_services();
    services.community = std::make_shared<ThrowingCommunity>();
    Harness h(services);
    // The number is the job's position in this harness's pool, so the order of these calls
    // matters: the first failure is task 1 and the second task 2. The second text has no message
    // part.
    EXPECT_EQ(h.call("corvanth_features").error(), R"(task 1 panicked with message "job failed")");
    EXPECT_EQ(h.call("corvanth_garage").error(), "task 2 panicked");
    // A failed job leaves the pool serving.
    EXPECT_EQ(h.call("corvanth_graveyard", {{"history", true}}).value(), "null");
}

TEST(AsyncCommands, JobsAreNumberedFromOneAndCancelledAfterShutdown) {
    cmd::BlockingPool pool("panic-ids");
    std::vector<std::string> texts;
    std::mutex mutex;
    Gate done;
    std::atomic<int> left{2};
    for (int i = 0; i < 2; ++i) {
        // The pool takes two callbacks, one that runs the job and one for a job that is cancelled,
        // and passes the job's number to either. The job captures locals by reference, so the test
        // must wait for both jobs before those locals go away.
        pool.spawn(
            [&](std::uint64_t id) {
                {
                    std::lock_guard lock(mutex);
                    texts.push_back(std::to_string(id));
                }
                // The counter makes the last job to finish open the gate, whichever that is;
                // opening it from a fixed job could let the test go on while the other is still
                // running.
                if (--left == 0) done.open();
            },
            [](std::uint64_t) {});
    }
    done.wait();
    pool.shutdown();
    // The two jobs may run on different threads and finish in either order, so the numbers are
    // sorted before they are compared.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2"}));
    // After shutdown a job is cancelled with the runtime's text.
    std::string cancelled;
    // The text is checked straight after spawn with no wait, so the cancel callback has to run
    // before spawn returns. The refused job still takes a number: two jobs ran, and this one is 3.
    pool.spawn([](std::uint64_t) {}, [&](std::uint64_t id) { cancelled = "task " + std::to_string(id) + " was cancelled"; });
    EXPECT_EQ(cancelled, "task 3 was cancelled");
}

TEST(AsyncCommands, CancelledCallsAreRejectedWithTheCancelText) {
    auto services = base_services();
    services.community = std::make_shared<FakeCommunity>();
    Harness h(services);
    // The pool is shut down before the call, so the job can't start and the caller must still get
    // an answer instead of waiting forever.
    h.pool->shutdown();
    const auto answer = h.call("pergaminos_catalog");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("task ") && answer.error().ends_with(" was cancelled")) << answer.error();
}

TEST(AsyncCommands, SignInCountsOnlyAfterItsArgumentsAreRead) {
    auto services = base_services();
    auto vornpilot = std::make_shared<FakeVornpilot>();
    services.vornpilot = vornpilot;
    Harness h(services);
    // The counter isn't reset between tests, so the checks compare against its value at the start.
    const auto before = telemetry::feature_count(telemetry::FeatureSlot::VornpilotLogin);

    EXPECT_EQ(h.call("vornpilot_login").error(), missing("domain", "vornpilot_login"));
    EXPECT_EQ(telemetry::feature_count(telemetry::FeatureSlot::VornpilotLogin), before);

    // Counted whether the body then fails or succeeds.
    EXPECT_EQ(h.call("vornpilot_login", {{"domain", "http://x"}}).error(), "Domain phải bắt đầu bằng https://");
    EXPECT_EQ(h.call("vornpilot_token_login").value(), "null");
    // Two calls got past their arguments, one refused and one successful, so the count rises by 2;
    // the call without a domain adds nothing. The log below agrees, as the refused http address
    // still reached the service.
    EXPECT_EQ(telemetry::feature_count(telemetry::FeatureSlot::VornpilotLogin), before + 2);
    EXPECT_EQ(vornpilot->log.entries(), (std::vector<std::string>{"open_login http://x", "open_token_login"}));
}

TEST(AsyncCommands, AbsentAndNullBodiesBothReachTheWorkAsNone) {
    auto services = base_services();
    auto platform = std::make_shared<FakeCommunity>();
    services.community = platform;
    Harness h(services);
    EXPECT_EQ(h.call("friends_api", {{"method", "GET"}, {"path", "/api/me"}}).value(), "{}");
    EXPECT_FALSE(platform->last_body.has_value());
    EXPECT_EQ(h.call("friends_api", {{"method", "GET"}, {"path", "/api/me"}, {"body", nullptr}}).value(), "{}");
    EXPECT_FALSE(platform->last_body.has_value());
    h.call("friends_api", {{"method", "POST"}, {"path", "/api/me"}, {"body", {{"b", 1}, {"a", 2}}}});
    ASSERT_TRUE(platform->last_body.has_value());
    // The keys were sent as b then a and are written here as a then b, so the comparison must not
    // depend on key order.
    EXPECT_EQ(*platform->last_body, (Json{{"a", 2}, {"b", 1}}));
}

// A slow web request holds one pool thread and nothing else: the main thread keeps answering
// synchronous calls, and fifty blocked jobs do not hold up a fifty-first.
// A platform call that blocks until released, and one that answers at once.
std::shared_ptr<FakeCommunity> slow_and_fast_platform(Gate& release, std::atomic<int>& blocked) {
    auto platform = std::make_shared<FakeCommunity>();
    // The lambda holds references to the caller's gate and counter, so both must live until the
    // last job has ended. The slow branch counts itself before it waits, and the count never goes
    // down: while the gate is closed it tells how many jobs are held, and at the end how many ran.
    platform->work = [&](const std::string& name) {
        if (name == "pergaminos_catalog") {
            ++blocked;
            release.wait();
            return base::Result<Json>(Json{{"slow", true}});
        }
        return base::Result<Json>(Json{{"fast", true}});
    };
    return platform;
}

TEST(AsyncCommands, SlowJobsBelowTheCapBlockNeitherSyncCallsNorOtherJobs) {
    auto services = base_services();
    Gate release;
    std::atomic<int> blocked{0};
    services.community = slow_and_fast_platform(release, blocked);
    Harness h(services);

    // One below the cap leaves a single free thread, which is what the fast job needs to finish
    // while the gate is closed.
    const int slow_count = static_cast<int>(cmd::BlockingPool::kDefaultMaxThreads) - 1;
    Answers slow;
    for (int i = 0; i < slow_count; ++i) ASSERT_TRUE(h.invoke("pergaminos_catalog", Json::object(), slow));
    EXPECT_EQ(h.sync("minimap_is_expanded").value(), "false");

    Answers fast;
    ASSERT_TRUE(h.invoke("corvanth_features", Json::object(), fast));
    ASSERT_TRUE(fast.wait_for(1)) << "a fast job waited for the slow ones";
    EXPECT_EQ(fast.all().front().value(), R"({"fast":true})");
    // No slow answer may have arrived yet, which proves that the fast one did not simply come
    // after them.
    EXPECT_EQ(slow.size(), 0U);

    release.open();
    ASSERT_TRUE(slow.wait_for(static_cast<std::size_t>(slow_count)));
    for (const auto& answer : slow.all()) EXPECT_EQ(answer.value(), R"({"slow":true})");
    EXPECT_EQ(blocked.load(), slow_count);
}

// Hundreds of calls to a service that hangs take no more threads than the cap; the rest wait
// their turn, synchronous calls stay free, and every call gets the answer it would have had.
TEST(AsyncCommands, AFloodOfSlowJobsHoldsAtMostTheCapAndEveryAnswerArrives) {
    auto services = base_services();
    Gate release;
    std::atomic<int> blocked{0};
    services.community = slow_and_fast_platform(release, blocked);
    Harness h(services);

    Answers slow;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(h.invoke("pergaminos_catalog", Json::object(), slow));
    Answers fast;
    ASSERT_TRUE(h.invoke("corvanth_features", Json::object(), fast));
    // Threads take a moment to pick up their jobs, so this polls up to 500 times at 10 ms, about
    // five seconds, and stops early once the cap is reached. The exact check follows the loop, so
    // a timeout shows up as a failure there.
    for (int i = 0; i < 500 && blocked.load() < static_cast<int>(cmd::BlockingPool::kDefaultMaxThreads); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(blocked.load(), static_cast<int>(cmd::BlockingPool::kDefaultMaxThreads));
    EXPECT_EQ(h.pool->thread_count(), cmd::BlockingPool::kDefaultMaxThreads);
    EXPECT_EQ(h.sync("minimap_is_expanded").value(), "false");
    // The slow jobs hold all the threads, so the fast job, sent last, has to be still in the
    // queue.
    EXPECT_EQ(fast.size(), 0U);

    release.open();
    ASSERT_TRUE(slow.wait_for(300));
    ASSERT_TRUE(fast.wait_for(1));
    for (const auto& answer : slow.all()) EXPECT_EQ(answer.value(), R"({"slow":true})");
    EXPECT_EQ(fast.all().front().value(), R"({"fast":true})");
    // Each slow job counted itself once, so 300 means that none was dropped or run twice while it
    // queued.
    EXPECT_EQ(blocked.load(), 300);
    EXPECT_LE(h.pool->thread_count(), cmd::BlockingPool::kDefaultMaxThreads);
}

// Answers of async calls follow the end of their work, so a later sync call can come first.
TEST(AsyncCommands, ASyncCallAfterAnAsyncOneCanBeAnsweredFirst) {
    auto services = base_services();
    auto platform = std::make_shared<FakeCommunity>();
    Gate release;
    platform->work = [&](const std::string&) {
        release.wait();
        return base::Result<Json>(Json::object());
    };
    services.community = platform;
    Harness h(services);

    std::vector<std::string> order;
    std::mutex mutex;
    auto record = [&](std::string what) {
        // The responder may run on a pool thread after this lambda has returned, so the label is
        // copied into it, while the shared list and its mutex are captured by reference.
        return cmd::Responder([&, what](base::Result<std::string>) {
            std::lock_guard lock(mutex);
            order.push_back(what);
        });
    };
    cmd::CommandCall async_call{"corvanth_features", Json::object(), "main", false};
    cmd::CommandCall sync_call{"clock_side_left", Json::object(), "main", false};
    ASSERT_TRUE(h.dispatcher.invoke_handler(async_call, record("async")));
    ASSERT_TRUE(h.dispatcher.invoke_handler(sync_call, record("sync")));
    // The gate opens after the synchronous call has been handled. Until then the async job can't
    // finish, so "sync" is certain to be recorded first.
    release.open();
    h.pool->shutdown();  // waits for the running job
    // The list is read without the mutex because the shutdown above has already waited for the job
    // that writes to it.
    EXPECT_EQ(order, (std::vector<std::string>{"sync", "async"}));
}

}  // namespace
