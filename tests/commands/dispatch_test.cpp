/*
 * Runs commands by name through the program's own command table and pins the exact text of their
 * answers and refusals. A test fills a Services with fakes, or leaves entries null, and builds a
 * Harness from it; sync() then sends a JSON payload and hands back the single answer the collector
 * caught. Services must be set before the Harness is built, because table() takes its pointers at
 * that moment. The last test works on a Responder alone, without a dispatcher.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "commands_test_support.hpp"
#include "fake_services.hpp"
#include "store/local_lines.hpp"
#include "telemetry/counters.hpp"

namespace {

using namespace commands_test;
using base::Json;
namespace telemetry = thevorn_overlay_lib::telemetry;

// The first name differs from the real fetch_data only in the case of one letter, so lookup must
// be case-sensitive. A declined call returns false and leaves the responder unanswered.
TEST(CommandDispatch, UnknownNamesAreDeclinedWithoutAnAnswer) {
    Harness h;
    Answers answers;
    EXPECT_FALSE(h.invoke("fetch_Data", Json::object(), answers));
    EXPECT_FALSE(h.invoke("plugin:event|listen", Json::object(), answers));
    EXPECT_EQ(answers.size(), 0U);
}

TEST(CommandDispatch, ArgumentErrorsRejectBeforeTheBodyRuns) {
    TempDataDirs dirs;
    auto services = base_services();
    auto maproom = std::make_shared<FakeMaproom>();
    services.maproom = maproom;
    Harness h(services);
    // The count does not belong to this harness and other tests may have raised it, so the check
    // below compares with this starting value instead of zero.
    const std::uint32_t fetches = telemetry::feature_count(telemetry::FeatureSlot::DataFetch);

    EXPECT_EQ(h.sync("fetch_data").error(), missing("force", "fetch_data"));
    EXPECT_EQ(h.sync("fetch_data", {{"force", "true"}}).error(),
              args_error("force", "fetch_data", "invalid type: string \"true\", expected a boolean"));
    EXPECT_EQ(telemetry::feature_count(telemetry::FeatureSlot::DataFetch), fetches) << "no download may start";

    EXPECT_EQ(h.sync("rename_waypoint", {{"name", "x"}}).error(), missing("id", "rename_waypoint"));
    // Both values have the wrong type, yet the refusal names id: the first bad argument ends the
    // reading.
    EXPECT_EQ(h.sync("rename_waypoint", {{"id", 1}, {"name", 2}}).error(),
              args_error("id", "rename_waypoint", "invalid type: integer `1`, expected a string"));
    EXPECT_EQ(h.sync("delete_waypoint").error(), missing("id", "delete_waypoint"));
    EXPECT_EQ(h.sync("corvanth_auth_state").error(), missing("forceRefresh", "corvanth_auth_state"));
    EXPECT_EQ(h.sync("submit_feedback", {{"body", "b"}}).error(), missing("category", "submit_feedback"));
    // With both keys present the argument check passes, and the call ends at a service that
    // base_services() left null.
    EXPECT_EQ(h.sync("submit_feedback", {{"category", "c"}, {"body", "b"}}).error(), "unavailable");

    EXPECT_EQ(h.sync("maproom_add_note_px", {{"px", 1}, {"py", 2}}).error(), missing("text", "maproom_add_note_px"));
    EXPECT_TRUE(maproom->log.entries().empty()) << "nothing may be queued for the room";
}

TEST(CommandDispatch, LocalLinesReadPointsInBothForms) {
    TempDataDirs dirs;
    // table() wraps this pointer without owning it, so the store has to outlive the harness;
    // declaring it first ensures that.
    store::LocalLineStore lines;
    auto services = base_services();
    services.local_lines = &lines;
    Harness h(services);

    // One point is a pair and the other an object, whose unknown key is ignored.
    const auto payload = base::parse_json_lenient(R"({"points": [[10, 20], {"px": 30, "py": 40, "extra": 1}]})");
    EXPECT_EQ(h.sync("local_line_add", *payload).value(), "null");
    ASSERT_EQ(lines.lines.size(), 1U);
    EXPECT_EQ(lines.lines[0].points.size(), 2U);

    EXPECT_EQ(h.sync("local_line_add", {{"points", Json::parse("[[1,2,3]]")}}).error(),
              args_error("points", "local_line_add", "invalid length 3, expected fewer elements in array"));
    // An empty list reaches the body, which refuses it.
    EXPECT_EQ(h.sync("local_line_add", {{"points", Json::array()}}).error(), "La línea necesita al menos dos puntos.");
    // Still the one line from the first call: neither refused call stored anything.
    EXPECT_EQ(lines.lines.size(), 1U);

    auto listed = base::parse_json_lenient(h.sync("local_lines_px").value());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_NEAR((*listed)[0]["points"][1]["px"].get<double>(), 30.0, 1e-6);
}

// The platform record keeps its field order, with live before fetchedAtMs, while the settings tree
// given as zeta, alpha comes back sorted at both levels.
TEST(CommandDispatch, AnswersKeepRecordOrderSortJsonAndNullNonFiniteNumbers) {
    auto services = base_services();
    auto platform = std::make_shared<FakeCommunity>();
    auto maproom = std::make_shared<FakeMaproom>();
    services.community = platform;
    services.maproom = maproom;
    services.state = make_state(Json{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}});
    Harness h(services);

    EXPECT_EQ(h.sync("corvanth_dino_state").value(), R"({"live":null,"storage":null,"fetchedAtMs":5})");
    EXPECT_EQ(h.sync("get_settings").value(), R"({"alpha":{"a":1,"b":2},"zeta":1})");
    // The payload travels as a Json value and not as text, so the NaN arrives as a number and
    // turns into null only when the answer is written. The integer 1 comes back as 1.0.
    EXPECT_EQ(h.sync("maproom_world_to_px", {{"lat", 1}, {"long", std::nan("")}}).value(), "[null,1.0]");
    EXPECT_EQ(h.sync("maproom_state").value(), R"({"connected":false,"room":null})");
    // The exact comparison covers both maproom calls above, so a second ensure_thread would fail
    // it too.
    EXPECT_EQ(maproom->log.entries(), std::vector<std::string>{"ensure_thread"});
    EXPECT_EQ(h.sync("corvanth_login_url").value(),
              R"("https://thevornzandri.com/discord/login?next=%2Fauth%2Fdesktop%2Fdone")");
}

TEST(CommandDispatch, ExtraKeysChangeNothing) {
    auto services = base_services();
    services.state = make_state(Json{{"number_format", "eu"}});
    Harness h(services);
    // Whole results are compared, so a difference in either value or error would show.
    const auto plain = h.sync("resolve_coordinates", {{"text", "12,5 30"}});
    const auto extra = h.sync("resolve_coordinates", {{"text", "12,5 30"}, {"force", true}, {"text2", "x"}});
    EXPECT_EQ(plain, extra);
    EXPECT_EQ(h.sync("clock_side_left", {{"anything", 1}}).value(), "false");
}

// A body that throws is answered with a rejection on the calling thread; nothing escapes.
TEST(CommandDispatch, ThrowingSyncBodyBecomesARejection) {
    auto services = base_services();
    services.community = std::make_shared<ThrowingCommunity>();
    Harness h(services);
    EXPECT_EQ(h.sync("corvanth_auth_state", {{"forceRefresh", true}}).error(),
              R"(command corvanth_auth_state panicked with message "bad \"state\"")");
    // Here the rejection has no message part, unlike the one above, which quotes the message and
    // escapes its inner quotes.
    EXPECT_EQ(h.sync("corvanth_dino_state").error(), "command corvanth_dino_state panicked");
    // The dispatcher goes on serving.
    EXPECT_EQ(h.sync("minimap_is_expanded").value(), "false");
}

// table() files null pointers for the state and its settings, and a null entry is refused like one
// that was never filed.
TEST(CommandDispatch, MissingStateIsRefusedWithTheManageText) {
    Services services;  // no managed state
    Harness h(services);
    EXPECT_EQ(h.sync("get_settings").error(),
              "state not managed for field `state` on command `get_settings`. You must call `.manage()` before using "
              "this command");
}

TEST(CommandDispatch, ResponderAnswersOnlyOnce) {
    int calls = 0;
    cmd::Responder responder([&](base::Result<std::string>) { ++calls; });
    responder.resolve("1");
    responder.reject("late");
    // The copy is taken after the first answer and must count as answered too, so calls stays at 1
    // through the late reject and the second resolve.
    cmd::Responder copy = responder;
    copy.resolve("2");
    EXPECT_EQ(calls, 1);
}

}  // namespace
