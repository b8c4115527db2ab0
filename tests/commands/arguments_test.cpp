/*
 * Checks how command arguments are decoded from a JSON payload and which error text each bad value
 * gives. The first tests call the single-key readers and the point-list decoder directly. The
 * later ones go through a registered command: prepare reads the parameters in declared order
 * against a service table and stops at the first failure, and calling the prepared result then
 * runs the body. Errors are compared as whole strings, so a change of wording in a reader shows up
 * here.
 */
#include "commands/arguments.hpp"

#include <gtest/gtest.h>

#include "commands_test_support.hpp"
#include "overlay_core/calibration.hpp"
#include "store/waypoints.hpp"

namespace {

using namespace commands_test;
using base::Json;

// One row of the reader table. Null is itself a value under test, so a missing key needs its own
// flag: a null value with absent false puts "k": null into the payload, while absent true leaves
// "k" out.
struct ReaderCase {
    cmd::ParamKind kind;
    Json value;          // null `absent` marks a missing key
    bool absent;
    std::string reason;  // empty: the value is read
};

// Runs the reader that matches the kind on key "k" and keeps just success or the error text, so
// that readers with different result types fit one table. A kind without a case here falls to the
// default and reports success without reading anything, so a new payload kind needs its own case
// before its rows mean something.
base::Status read_one(cmd::ParamKind kind, const cmd::CommandCall& call) {
    const cmd::ParamRef ref{"some_command", "k", call};
    switch (kind) {
        case cmd::ParamKind::String: if (auto r = cmd::read_string(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::OptString: if (auto r = cmd::read_opt_string(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::Bool: if (auto r = cmd::read_bool(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::Number: if (auto r = cmd::read_number(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::Unsigned: if (auto r = cmd::read_unsigned(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::Json: if (auto r = cmd::read_json(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::OptJson: if (auto r = cmd::read_opt_json(ref); !r) return base::fail(r.error()); break;
        case cmd::ParamKind::Points: if (auto r = cmd::read_points(ref); !r) return base::fail(r.error()); break;
        default: break;
    }
    return base::ok();
}

TEST(ArgumentReaders, AcceptAndRefuseWithTheReaderTexts) {
    using K = cmd::ParamKind;
    const std::string missing_key = "command some_command missing required key k";
    // A right type with a bad range is worded differently from a wrong type: -1 for an unsigned is
    // an "invalid value", while 2.0 is an "invalid type" even though it is a whole number. The
    // largest 64-bit value, 18446744073709551615, must still be read. Null passes for the JSON
    // kind, but a missing key does not. Point rows show that an element may be an array of exactly
    // two numbers or an object with px and py.
    const ReaderCase cases[] = {
        {K::String, "x", false, ""},
        {K::String, nullptr, true, missing_key},
        {K::String, nullptr, false, "invalid type: null, expected a string"},
        {K::String, 5, false, "invalid type: integer `5`, expected a string"},
        {K::String, Json::array(), false, "invalid type: sequence, expected a string"},
        {K::OptString, nullptr, true, ""},
        {K::OptString, nullptr, false, ""},
        {K::OptString, true, false, "invalid type: boolean `true`, expected a string"},
        {K::Bool, false, false, ""},
        {K::Bool, "true", false, "invalid type: string \"true\", expected a boolean"},
        {K::Bool, 1, false, "invalid type: integer `1`, expected a boolean"},
        {K::Bool, nullptr, true, missing_key},
        {K::Number, 3, false, ""},
        {K::Number, -2.5, false, ""},
        {K::Number, "1", false, "invalid type: string \"1\", expected f64"},
        {K::Number, Json::object(), false, "invalid type: map, expected f64"},
        {K::Unsigned, 7, false, ""},
        {K::Unsigned, std::uint64_t{18446744073709551615ULL}, false, ""},
        {K::Unsigned, -1, false, "invalid value: integer `-1`, expected u64"},
        {K::Unsigned, 2.5, false, "invalid type: floating point `2.5`, expected u64"},
        {K::Unsigned, 2.0, false, "invalid type: floating point `2.0`, expected u64"},
        {K::Unsigned, "3", false, "invalid type: string \"3\", expected u64"},
        {K::Json, nullptr, false, ""},
        {K::Json, nullptr, true, missing_key},
        {K::OptJson, nullptr, true, ""},
        {K::Points, Json::array(), false, ""},
        {K::Points, "x", false, "invalid type: string \"x\", expected a sequence"},
        {K::Points, Json::parse("[[1,2,3]]"), false, "invalid length 3, expected fewer elements in array"},
        {K::Points, Json::parse("[[1]]"), false, "invalid length 1, expected struct MaproomPointPx with 2 elements"},
        {K::Points, Json::parse("[[]]"), false, "invalid length 0, expected struct MaproomPointPx with 2 elements"},
        {K::Points, Json::parse(R"([{"py":1}])"), false, "missing field `px`"},
        {K::Points, Json::parse(R"([{"px":1}])"), false, "missing field `py`"},
        {K::Points, Json::parse(R"([[1,"a"]])"), false, "invalid type: string \"a\", expected f64"},
        {K::Points, Json::parse(R"([{"px":true,"py":1}])"), false, "invalid type: boolean `true`, expected f64"},
        {K::Points, Json::parse("[null]"), false, "invalid type: null, expected struct MaproomPointPx"},
        {K::Points, Json::parse("[[1,2], 4]"), false, "invalid type: integer `4`, expected struct MaproomPointPx"},
    };
    for (const auto& c : cases) {
        cmd::CommandCall call;
        call.command = "some_command";
        if (!c.absent) call.payload["k"] = c.value;
        // A second key is present in each row, so even the missing-key rows have a payload object
        // that is not empty, and unrelated keys must not disturb the reader.
        call.payload["other"] = "ignored";
        const auto status = read_one(c.kind, call);
        const std::string label = std::string(cmd::to_string(c.kind)) + " " + c.value.dump();
        if (c.reason.empty()) {
            EXPECT_TRUE(status.has_value()) << label << ": " << (status ? "" : status.error());
        } else {
            ASSERT_FALSE(status.has_value()) << label;
            // The reader's reason is wrapped with the key and the command name; args_error builds
            // the same wrapping for the expected side.
            EXPECT_EQ(status.error(), args_error("k", "some_command", c.reason)) << label;
        }
    }
}

TEST(ArgumentReaders, PointListsTakeArraysAndObjectsAlike) {
    // Extra keys are ignored; a key written twice counts once with its last value.
    const auto payload = base::parse_json_lenient(R"([[1, 2.5], {"py": 4, "px": 3, "z": 9}, {"px": 1, "px": 6, "py": 0}])");
    ASSERT_TRUE(payload);
    auto points = cmd::deserialize_points_px(*payload);
    ASSERT_TRUE(points) << points.error();
    ASSERT_EQ(points->size(), 3U);
    EXPECT_EQ((*points)[0].px, 1.0);
    EXPECT_EQ((*points)[0].py, 2.5);
    EXPECT_EQ((*points)[1].px, 3.0);
    EXPECT_EQ((*points)[1].py, 4.0);
    EXPECT_EQ((*points)[2].px, 6.0);
}

// A command's own parameter list, read through its declaration.
base::Result<cmd::PreparedCall> prepare(std::string_view name, const cmd::CommandCall& call,
                                        const cmd::ServiceTable& services) {
    // The lookup result is dereferenced unchecked, so the name must be a registered command. This
    // step reads the arguments; the body does not run until the returned call is invoked.
    return app::command_registry()->find(name)->prepare(call, services);
}

TEST(ArgumentReaders, StopAtTheFirstParameterThatCannotBeRead) {
    const auto services = base_services().table();
    cmd::CommandCall call;
    call.command = "rename_waypoint";
    // Both values have the wrong type. The command declares id before name, so the error must
    // speak of id and the integer 4, not of the 5 in name.
    call.payload = Json{{"id", 4}, {"name", 5}};
    auto args = prepare("rename_waypoint", call, services);
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error(), args_error("id", "rename_waypoint", "invalid type: integer `4`, expected a string"));

    call.payload = Json{{"name", "x"}};
    EXPECT_EQ(prepare("rename_waypoint", call, services).error(), missing("id", "rename_waypoint"));
    // The state is read before the payload keys.
    EXPECT_EQ(prepare("rename_waypoint", call, Services{}.table()).error(),
              "state not managed for field `state` on command `rename_waypoint`. You must call `.manage()` before "
              "using this command");
}

TEST(ArgumentReaders, OptionalAndIntegerValuesReachTheBody) {
    auto services = base_services();
    const auto table = services.table();
    // Returns a copy of the colour. The lock is a temporary that ends with the return statement,
    // so a reference into the list would outlive its protection. The list must not be empty, since
    // at(0) would throw.
    const auto colour_of_first = [&] {
        return services.state->waypoints.lock()->at(0).color;
    };
    {
        auto waypoint = store::Waypoint::create("camp", 0, 0, 0);
        waypoint.id = "wp_1";
        // The waypoint starts with a colour, so that the first call, which passes null, has
        // something to clear.
        waypoint.color = "#00ff00";
        services.state->waypoints.lock()->push_back(waypoint);
    }
    cmd::CommandCall call;
    call.payload = Json{{"id", "wp_1"}, {"color", nullptr}};
    auto color = prepare("set_waypoint_color", call, table);
    ASSERT_TRUE(color);
    // The outer result holds the prepared call and the inner one is the body's own answer, so both
    // have to succeed before the value is compared.
    EXPECT_EQ((*color)().value(), true);
    EXPECT_FALSE(colour_of_first().has_value());
    call.payload = Json{{"id", "wp_1"}, {"color", "#0000ff"}};
    ASSERT_TRUE((*prepare("set_waypoint_color", call, table))());
    ASSERT_TRUE(colour_of_first().has_value());
    // The colour is #0000ff at this point. Leaving the key out must clear it just as an explicit
    // null did, because the optional reader yields no value in both cases.
    call.payload.erase("color");
    color = prepare("set_waypoint_color", call, table);
    ASSERT_TRUE(color);
    ASSERT_TRUE((*color)());
    EXPECT_FALSE(colour_of_first().has_value());

    // The numbers are JSON integers and one is negative; the number reader turns them into 12.0
    // and -3.0. An empty name is accepted too.
    call.payload = Json{{"px", 12}, {"py", -3}, {"name", ""}};
    auto pixel = prepare("add_waypoint_at_pixel", call, table);
    ASSERT_TRUE(pixel);
    const auto added = (*pixel)();
    ASSERT_TRUE(added);
    // The expected position is computed with the default calibration rather than written out, so
    // this checks that px and py reach the body unswapped and unrounded, not the conversion
    // itself.
    const auto world = overlay_core::px_to_game(overlay_core::default_calibration(), 12.0, -3.0);
    EXPECT_EQ((*added)["x"], world.x);
    EXPECT_EQ((*added)["y"], world.y);
}

TEST(ArgumentReaders, BytesPayloadIsRefusedForEveryKey) {
    cmd::CommandCall call;
    call.command = "fetch_data";
    // The payload object stays empty and the flag alone decides the error. The text differs from
    // the missing-key one, and it names force because that is the first parameter of fetch_data
    // that comes from the payload.
    call.bytes_payload = true;
    auto args = prepare("fetch_data", call, base_services().table());
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error(), args_error("force", "fetch_data",
                                       "command fetch_data expected a value for key force but the IPC call used a "
                                       "bytes payload"));
}

}  // namespace
