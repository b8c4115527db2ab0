// The declaration form itself: kinds come from the body's signature, the reading order decides
// the first error, missing services answer "not-implemented", and the table refuses repeats.
#include "commands/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands_test_support.hpp"

namespace {

using namespace commands_test;
using base::Json;

// Stands for state that a body takes by reference; the 7 shows up in the answer and proves that
// this instance was reached.
struct Managed {
    int value = 7;
};
// Stands for a service that may be absent, taken through Use<>.
struct Neighbour {
    std::string greeting = "hi";
};

// Builds a table with one command for each feature under test. finish() has to succeed before the
// table is used, since lookups depend on it.
std::shared_ptr<cmd::Registry> sample_registry() {
    auto registry = std::make_shared<cmd::Registry>();
    // The eight keys pair up in order with the eight parameters from `s` on. The app handle and
    // the managed state come first in the body but take no key, as they are not read from the
    // payload.
    registry->add<cmd::Mode::Sync>(
        "every_kind_command", cmd::keys("s", "os", "b", "d", "u", "j", "oj", "points"),
        [](cmd::AppHandle<> app, Managed& managed, std::string s, std::optional<std::string> os, bool b, double d,
           std::uint64_t u, Json j, std::optional<Json> oj, cmd::PointList points) {
            (void)app;
            // Absent optionals are written as "-", so the answer shows them apart from a null that
            // was really sent.
            return Json{{"s", s},  {"os", os.value_or("-")},         {"b", b},
                        {"d", d},  {"u", u},                         {"j", j},
                        {"oj", oj.value_or(Json("-"))}, {"points", points.size()}, {"managed", managed.value}};
        });
    registry->add<cmd::Mode::Async>("needs_neighbour", cmd::keys("text"),
                                    [](cmd::Use<Neighbour> neighbour, std::string text) {
                                        return neighbour->greeting + " " + text;
                                    });
    registry->add<cmd::Mode::Sync>("answers_nothing", [] {});
    // An empty optional is a successful null, unlike the failure declared below.
    registry->add<cmd::Mode::Sync>("answers_optional", cmd::keys("on"), [](bool on) -> std::optional<double> {
        if (on) return 2.5;
        return std::nullopt;
    });
    registry->add<cmd::Mode::Sync>("answers_failure", [] { return base::Result<int>(base::fail("no luck")); });
    EXPECT_TRUE(registry->finish());
    return registry;
}

// Shares one pool and one table across the calls of a test, while each call brings its own
// services.
struct Sample {
    std::shared_ptr<cmd::BlockingPool> pool = std::make_shared<cmd::BlockingPool>("registry-test");
    std::shared_ptr<cmd::Registry> registry = sample_registry();
    // Stops the pool's work before the members it may use are released.
    ~Sample() { pool->shutdown(); }

    base::Result<std::string> call(const cmd::ServiceTable& services, const std::string& name, Json payload) {
        // A new dispatcher for each call lets a test compare the same command with and without a
        // service.
        cmd::CommandDispatcher dispatcher(registry, services, pool);
        Answers answers;
        EXPECT_TRUE(dispatcher.invoke_handler({name, std::move(payload), "main", false}, answers.responder()));
        // An answer may come from a pool thread, so it need not be there when invoke_handler
        // returns.
        EXPECT_TRUE(answers.wait_for(1));
        return answers.all().front();
    }
};

cmd::ServiceTable with_managed() {
    cmd::ServiceTable services;
    services.put<Managed>(std::make_shared<Managed>());
    return services;
}

TEST(CommandRegistry, KindsAndKeysComeFromTheBodySignature) {
    Sample sample;
    const auto* command = sample.registry->find("every_kind_command");
    ASSERT_NE(command, nullptr);
    std::string text;
    // Spells the parameters as key:kind in reading order. Managed state appears as "state"
    // whatever the body calls it, and a question mark marks an optional kind.
    for (const auto& p : command->spec.params()) text += std::string(p.key) + ":" + std::string(cmd::to_string(p.kind)) + " ";
    EXPECT_EQ(text,
              "app:app state:state s:string os:string? b:boolean d:number u:unsigned j:JSON oj:JSON? points:points ");
    EXPECT_TRUE(sample.registry->find("needs_neighbour")->spec.params().size() == 1U) << "Use<> is not a parameter";

    // The integer 1 is accepted for a double and comes back as 1.0. Null counts as present for the
    // JSON parameter, the missing os and oj become "-", and one point pair gives a count of 1.
    const Json payload{{"s", "x"}, {"b", true}, {"d", 1}, {"u", 3}, {"j", nullptr}, {"points", Json::array({{1, 2}})}};
    EXPECT_EQ(sample.call(with_managed(), "every_kind_command", payload).value(),
              R"({"b":true,"d":1.0,"j":null,"managed":7,"oj":"-","os":"-","points":1,"s":"x","u":3})");
}

TEST(CommandRegistry, TheManagedStateIsCheckedAtItsPlaceInTheReadingOrder) {
    Sample sample;
    // Without the state, its error comes before any payload key is looked at.
    EXPECT_EQ(sample.call({}, "every_kind_command", Json::object()).error(), cmd::state_not_managed_text("every_kind_command"));
    // With the state present, reading moves on to the first payload key, s, and stops there.
    EXPECT_EQ(sample.call(with_managed(), "every_kind_command", Json::object()).error(), missing("s", "every_kind_command"));
}

TEST(CommandRegistry, MissingServicesAnswerNotImplementedOnlyAfterTheArguments) {
    Sample sample;
    // The missing argument is reported although the service is missing too, so a caller's mistake
    // is never hidden behind "not-implemented".
    EXPECT_EQ(sample.call({}, "needs_neighbour", Json::object()).error(), missing("text", "needs_neighbour"));
    EXPECT_EQ(sample.call({}, "needs_neighbour", Json{{"text", "there"}}).error(), "not-implemented: needs_neighbour");
    cmd::ServiceTable services;
    services.put<Neighbour>(std::make_shared<Neighbour>());
    EXPECT_EQ(sample.call(services, "needs_neighbour", Json{{"text", "there"}}).value(), R"("hi there")");
    // Against an empty service table, only the command with Use<> is listed; needing managed state
    // does not count.
    EXPECT_EQ(sample.registry->not_implemented({}), std::vector<std::string_view>{"needs_neighbour"});
}

TEST(CommandRegistry, ResultsOfEveryShapeBecomeAnswers) {
    Sample sample;
    EXPECT_EQ(sample.call({}, "answers_nothing", Json::object()).value(), "null");
    EXPECT_EQ(sample.call({}, "answers_optional", Json{{"on", true}}).value(), "2.5");
    EXPECT_EQ(sample.call({}, "answers_optional", Json{{"on", false}}).value(), "null");
    EXPECT_EQ(sample.call({}, "answers_failure", Json::object()).error(), "no luck");
}

TEST(CommandRegistry, TheTableIsSortedAndRefusesARepeatedName) {
    Sample sample;
    std::vector<std::string_view> names;
    for (const auto& command : sample.registry->commands()) names.push_back(command.spec.name);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    cmd::Registry twice;
    twice.add<cmd::Mode::Sync>("answers_nothing", [] {});
    // A different mode does not make the name distinct. The repeat is reported by finish(), not by
    // add().
    twice.add<cmd::Mode::Async>("answers_nothing", [] { return 1; });
    EXPECT_EQ(twice.finish().error(), "command `answers_nothing` is declared twice");
    EXPECT_EQ(twice.find("answers_nothing"), nullptr) << "an unchecked table serves nothing";
}

}  // namespace
