// The room, presence and voice commands through the dispatcher: the exact texts they queue.
#include <cmath>

#include "../core_samples.hpp"
#include "maproom/room_coordinates.hpp"
#include "maproom_test_support.hpp"

namespace maproom_test {
namespace {

// Each test gets its own world, client and dispatcher. The world here does not set run_connection,
// as the connection tests do, so the tests play the connection themselves: open_connection,
// close_connection and handle_maproom_message are called by hand and the queued texts are compared
// exactly, key order included.
class RoomCommands : public ::testing::Test {
protected:
    RoomCommands() : client(std::make_shared<mr::MaproomClient>(world.options())), commands(client) {}

    // Connected and in ABC123, with nothing queued.
    void in_room() {
        enter_room(*client);
        client->take_outbox();
    }
    // Taking the outbox also empties it, so each call returns the texts queued since the call
    // before. A test that ignores some texts has to take them before its next comparison.
    std::vector<std::string> queued() { return client->take_outbox(); }

    // The declaration order matters: members are built from top to bottom, the client needs
    // world.options() and the dispatcher needs the client. Destruction runs the other way, so the
    // world outlives the fixture's hold on both.
    World world;
    std::shared_ptr<mr::MaproomClient> client;
    Commands commands;
};

TEST_F(RoomCommands, RoomCommandsNeedARoomBeforeLookingAtArguments) {
    // Several of these arguments would fail on their own: a blank note, an empty line, an empty
    // id, an unknown kind, a bad color and a short profile id. Getting the room error for them
    // shows that the room is checked first.
    const std::vector<std::pair<std::string, base::Json>> calls = {
        {"maproom_add_mark_px", {{"px", 1}, {"py", 2}}},
        {"maproom_add_note_px", {{"px", 1}, {"py", 2}, {"text", " "}}},
        {"maproom_add_line_px", {{"points", base::Json::array()}}},
        {"maproom_remove_overlay", {{"kind", "line"}, {"id", ""}}},
        {"maproom_clear_overlays", {{"kind", "bad"}}},
        {"maproom_set_color", {{"color", "nope"}}},
        {"maproom_set_profile_loaded", {{"profileId", "x"}, {"loaded", true}}},
        {"maproom_set_allow_profiles", {{"allow", true}}},
    };
    // Runs the whole table and then compares the outbox once, so a refused command that still
    // queued something would show up as an extra text beside the waiting ones.
    auto check = [&](const char* when, std::vector<std::string> waiting) {
        for (const auto& [name, args] : calls) {
            EXPECT_EQ(commands.call(name, args).error(), "Primero entra en una sala.") << name << " " << when;
        }
        EXPECT_EQ(queued(), waiting) << when;
    };
    client->open_connection();
    client->take_outbox();
    check("connected without a room", {});
    enter_room(*client);
    client->take_outbox();
    // A drop with texts queued keeps the room but not the connection.
    ASSERT_TRUE(client->maproom_outbox_push("{}"));
    // The room is still in the snapshot after this close because a text was waiting. The commands
    // must be refused all the same, so a check of the room alone would not be enough, and the
    // waiting "{}" must stay in the queue untouched.
    client->close_connection();
    ASSERT_TRUE(client->snapshot().room);
    check("room set while disconnected", {"{}"});
}

TEST_F(RoomCommands, JoinNormalizesTheCode) {
    // The prefix, spaces and hyphens go and the rest is uppercased: " /maproom xy-z 123 " becomes
    // XYZ123. With "/maproom xy-z 12 " just XYZ12 is left, five characters, which is refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {" /maproom xy-z 123 ", "XYZ123"}, {"abc-123", "ABC123"}, {"maproom ab c1 23", "ABC123"},
        {"straße", "STRASSE"},             {"ﬃ ab12", "FFIAB12"}, {"/maproom xy-z 12 ", std::nullopt},
        {"ABC1234", std::nullopt},         {"ABC12", std::nullopt}, {"ıııabc", "IIIABC"},
    };
    for (const auto& [typed, code] : cases) {
        const auto answer = commands.call("maproom_join", {{"room", typed}});
        if (!code) {
            EXPECT_EQ(answer.error(), "invalid-room") << typed;
            continue;
        }
        // The length counts after uppercasing, which can add letters: "straße" has six letters but
        // becomes STRASSE with seven, and the "ﬃ" ligature becomes FFI, giving FFIAB12. Both are
        // refused, while "ıııabc" becomes IIIABC and passes.
        if (code->size() != 6) {
            EXPECT_EQ(answer.error(), "invalid-room") << typed;
            continue;
        }
        ASSERT_TRUE(answer) << typed;
        const auto state = base::Json::parse(*answer);
        // Asking to join does not put the client in the room. The room stays null and the code is
        // held as the pending room until the platform answers with "joined".
        EXPECT_TRUE(state["room"].is_null());
        EXPECT_EQ(state["status"], "joining");
        EXPECT_EQ(queued(), std::vector<std::string>{R"({"type":"join","room":")" + *code + R"("})"}) << typed;
        EXPECT_EQ(client->pending_room(), *code);
    }
    // Four of the nine codes are accepted, and the later joins reuse the connection thread that
    // the first one started.
    EXPECT_EQ(world.thread_starts.load(), 1);
}

TEST_F(RoomCommands, CreateAndLeave) {
    in_room();
    // Creating from inside a room clears the room at once, before any answer, but leaves the
    // player list as it was.
    const auto state = base::Json::parse(commands.call("maproom_create").value());
    EXPECT_TRUE(state["room"].is_null());
    EXPECT_EQ(state["status"], "creating");
    EXPECT_EQ(state["players"].size(), 1U) << "the lists wait for the platform's answer";
    EXPECT_EQ(queued(), std::vector<std::string>{R"({"type":"create","forceNew":true})"});
    // The connection is closed before leaving, so the leave can only act locally: it succeeds,
    // queues no text and publishes the initial state again.
    client->close_connection();
    EXPECT_EQ(commands.call("maproom_leave").value(), "null");
    EXPECT_TRUE(queued().empty()) << "nothing is sent while disconnected";
    EXPECT_EQ(world.events->last("maproom://state"), kInitialState);
}

TEST_F(RoomCommands, SendJsonTakesAnyObjectText) {
    // The outer spaces are trimmed before the text is queued. The next call shows that the inside
    // is not parsed: braces at both ends are enough, and "{not json}" goes out as it is.
    EXPECT_EQ(commands.call("maproom_send_json", {{"payload", "  {}  "}}).value(), "null");
    EXPECT_TRUE(commands.call("maproom_send_json", {{"payload", "{not json}"}}));
    // An array and an empty text lack the braces. The last text has them but is 16383 + 2 = 16385
    // bytes long, one more than 16 KiB, and is refused for its size.
    for (const std::string& bad : std::vector<std::string>{"[1]", "", "{" + std::string(16383, 'x') + "}"}) {
        EXPECT_EQ(commands.call("maproom_send_json", {{"payload", bad}}).error(), "INVALID_PAYLOAD");
    }
    EXPECT_EQ(queued(), (std::vector<std::string>{"{}", "{not json}"}));
}

TEST_F(RoomCommands, MarkAtThePositionUsesTheTemplate) {
    EXPECT_EQ(commands.call("maproom_add_mark", base::Json::object()).error(), "no-position");
    // The first two fields of the sample come out as lat and long. The template writes the whole
    // number as 150000, without the ".0" that the Json writer puts on whole doubles, so the two
    // ways of building a text are not interchangeable.
    world.position = overlay_core::TrackSample{150000, -20000.5, 3, 0};
    EXPECT_TRUE(commands.call("maproom_add_mark", base::Json::object()));
    // The label is escaped when it is put in the template: quotes, the backslash and the newline
    // get their JSON escapes, while ñ stays as plain UTF-8. Without a label the key is left out
    // altogether, as the call before shows.
    EXPECT_TRUE(commands.call("maproom_add_mark", {{"label", "\"a\\b\"\nñ"}}));
    EXPECT_EQ(queued(), (std::vector<std::string>{R"({"type":"mark","action":"add","lat":150000,"long":-20000.5})",
                                                   R"({"type":"mark","action":"add","lat":150000,"long":-20000.5,"label":"\"a\\b\"\nñ"})"}));
}

TEST_F(RoomCommands, PixelCommandsQueueWriterTexts) {
    in_room();
    // The expected coordinates come from the same conversion and the same number writer as the
    // command's, so the comparison holds to the last digit without fixed decimals in the test.
    const auto w = mr::world_from_px(overlay_core::MapSource::Kestrow, 100, 200).value();
    const std::string lat = base::to_compact_json(base::Json(w.lat));
    const std::string lon = base::to_compact_json(base::Json(w.lon));
    // A label of spaces is sent as an empty label and not left out. The next call cuts 45
    // characters to 40.
    ASSERT_TRUE(commands.call("maproom_add_mark_px", {{"px", 100}, {"py", 200}, {"label", "   "}}));
    ASSERT_TRUE(commands.call("maproom_add_mark_px", {{"px", 100}, {"py", 200}, {"label", std::string(45, 'x')}}));
    // Only the outer spaces of a note go; the newline and the space after it are inside the text
    // and stay.
    ASSERT_TRUE(commands.call("maproom_add_note_px", {{"px", 100}, {"py", 200}, {"text", " a \"q\" \\ ü\n b "}}));
    EXPECT_EQ(queued(), (std::vector<std::string>{
                            R"({"action":"add","label":"","lat":)" + lat + R"(,"long":)" + lon + R"(,"type":"mark"})",
                            R"({"action":"add","label":")" + std::string(40, 'x') + R"(","lat":)" + lat + R"(,"long":)" + lon +
                                R"(,"type":"mark"})",
                            R"({"action":"add","lat":)" + lat + R"(,"long":)" + lon + R"(,"text":"a \"q\" \\ ü\n b","type":"note"})"}));
    // Both arguments are bad here, and the empty text is reported before the point. A page that
    // shows the error depends on that order.
    EXPECT_EQ(commands.call("maproom_add_note_px", {{"px", std::nan("")}, {"py", 1}, {"text", "  "}}).error(),
              "La nota está vacía.");
    EXPECT_EQ(commands.call("maproom_add_mark_px", {{"px", std::nan("")}, {"py", 1}}).error(), "invalid-point");
}

TEST_F(RoomCommands, LinesAreSentShortAndKeptWholeLocally) {
    in_room();
    // The joined message names this client's own player and its color. The line drawn below takes
    // its color from there.
    client->handle_maproom_message(R"({"type":"joined","room":"ABC123","playerId":"me","players":[{"id":"me","color":"#abcdef"}]})");
    cmd::PointList points;
    for (int i = 0; i < 250; ++i) points.push_back({double(i), double(i)});
    // Index 199 is the 200th point, past the 180 that are sent, so this list must still be
    // accepted. Its copy below also has a bad point at index 2, inside the sent part, and must be
    // refused.
    points[199].px = std::nan("");
    EXPECT_EQ(commands.call("maproom_add_line_px", {{"points", base::Json::array({{{"px", 1}, {"py", 1}}})}}).error(),
              "La línea necesita al menos dos puntos.");
    auto bad = points;
    bad[2].px = std::nan("");
    EXPECT_EQ(client->add_line_px(bad).error(), "invalid-point");
    // A refused line leaves no trace: nothing is queued and nothing is added to the local lines,
    // so the page cannot show a line that the others will not get.
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(client->snapshot().lines.empty());
    ASSERT_TRUE(client->add_line_px(points)) << "a bad point past the 180th is not sent";
    const auto sent = base::Json::parse(queued().at(0));
    EXPECT_EQ(sent["points"].size(), 180U);
    auto s = client->snapshot();
    ASSERT_EQ(s.lines.size(), 1U);
    EXPECT_TRUE(s.lines[0].id.starts_with("local-"));
    // The prefix "local-" has 6 characters and the generated part 36, which makes 42.
    EXPECT_EQ(s.lines[0].id.size(), 42U);
    EXPECT_EQ(s.lines[0].color, "#abcdef");
    EXPECT_EQ(s.lines[0].points.size(), 250U);
    // Clearing takes the local line away at once, without waiting for the platform, and then tells
    // the room.
    ASSERT_TRUE(commands.call("maproom_clear_overlays", {{"kind", "line"}}));
    EXPECT_TRUE(client->snapshot().lines.empty());
    EXPECT_EQ(queued(), std::vector<std::string>{R"({"action":"clear","type":"line"})"});
}

TEST_F(RoomCommands, SmallRoomCommandsCheckTheirArguments) {
    in_room();
    // Each case fills either error or text. With an error the outbox must stay empty; without one
    // the answer is "null" and exactly that text is queued.
    struct Case {
        const char* name;
        base::Json args;
        std::optional<std::string> error;
        std::optional<std::string> text;
    };
    // 36 hexadecimal digits in mixed case, with no hyphens. The id is sent as typed, unlike a
    // color, which is lowercased.
    const std::string id36 = "0123456789abcdefABCDEF0123456789abcd";
    // The profile check looks at the length and the characters, not at the layout of a UUID: 36
    // hyphens pass, while 35 letters "a" and one "g" have the right length and fail on the "g".
    // Line overlays cannot be removed by id, so kind "line" is refused even with an ordinary id.
    const Case cases[] = {
        {"maproom_remove_overlay", {{"kind", "line"}, {"id", "x"}}, "INVALID_OVERLAY", {}},
        {"maproom_remove_overlay", {{"kind", "mark"}, {"id", std::string(65, 'i')}}, "INVALID_OVERLAY", {}},
        {"maproom_remove_overlay", {{"kind", "note"}, {"id", "n\"1"}}, {}, R"({"action":"remove","id":"n\"1","type":"note"})"},
        {"maproom_clear_overlays", {{"kind", "mark"}}, {}, R"({"action":"clear","type":"mark"})"},
        {"maproom_set_color", {{"color", "#ABCDEF"}}, {}, R"({"color":"#abcdef","type":"color"})"},
        {"maproom_set_color", {{"color", "ABCDEF"}}, "INVALID_COLOR", {}},
        {"maproom_set_color", {{"color", "#GGGGGG"}}, "INVALID_COLOR", {}},
        {"maproom_set_profile_loaded", {{"profileId", std::string(36, '-')}, {"loaded", true}}, {},
         R"({"profileId":")" + std::string(36, '-') + R"(","type":"load_profile"})"},
        {"maproom_set_profile_loaded", {{"profileId", id36}, {"loaded", false}}, {},
         R"({"profileId":")" + id36 + R"(","type":"unload_profile"})"},
        {"maproom_set_profile_loaded", {{"profileId", std::string(35, 'a') + "g"}, {"loaded", true}}, "INVALID_PROFILE", {}},
        {"maproom_set_allow_profiles", {{"allow", false}}, {}, R"({"allowSavedOverlays":false,"type":"room_settings"})"},
    };
    for (const auto& c : cases) {
        const auto answer = commands.call(c.name, c.args);
        if (c.error) {
            EXPECT_EQ(answer.error(), *c.error) << c.name << c.args.dump();
            EXPECT_TRUE(queued().empty());
        } else {
            EXPECT_EQ(answer.value(), "null") << c.name;
            EXPECT_EQ(queued(), std::vector<std::string>{*c.text}) << c.name;
        }
    }
}

TEST_F(RoomCommands, PresenceIsThrottledAndCarriesTheRoom) {
    // The clock is set by hand, so the throttle is tested without sleeping. It is declared before
    // the client that keeps its address and therefore outlives it.
    base::ManualClock clock;
    auto options = world.options();
    options.clock = &clock;
    mr::MaproomClient c(options);
    // This call at 0 ms sends nothing but still opens the throttle window, which the call at 200
    // ms then runs into.
    c.send_presence_update(1, 2, std::nullopt);
    EXPECT_TRUE(c.outbox_texts().empty()) << "nothing while disconnected";
    clock.advance(std::chrono::milliseconds(200));
    c.open_connection();
    c.send_presence_update(1, 2, std::nullopt);
    EXPECT_TRUE(c.take_outbox().empty()) << "the window opened by the first call holds";
    // Now 500 ms have passed since the first call. The refused call at 200 ms did not restart the
    // window, or this one would be refused too.
    clock.advance(std::chrono::milliseconds(300));
    // A heading that is not a number is left out and the position is still sent. Outside a room
    // there is one text, without roomCode and without the "position" text.
    c.send_presence_update(1, 2, std::nan(""));
    EXPECT_EQ(c.take_outbox(), std::vector<std::string>{R"({"type":"presence_update","lat":1,"long":2})"});
    // A room code with a quote in it shows that the code is escaped when it is written into the
    // presence text.
    c.handle_maproom_message(R"({"type":"joined","room":"A\"B","playerId":"me"})");
    clock.advance(std::chrono::milliseconds(500));
    c.send_presence_update(150000, -20000.5, 90);
    EXPECT_EQ(c.take_outbox(),
              (std::vector<std::string>{R"({"type":"presence_update","lat":150000,"long":-20000.5,"heading":90,"roomCode":"A\"B"})",
                                        R"({"type":"position","lat":150000,"long":-20000.5,"heading":90})"}));
}

TEST_F(RoomCommands, VoiceAndFriendsPresence) {
    EXPECT_EQ(commands.call("maproom_friends_presence").error(), "LOGIN_REQUIRED");
    // Without a sign-in the command is refused before it starts the connection thread.
    EXPECT_EQ(world.thread_starts.load(), 0);
    world.set_token("tok");
    EXPECT_EQ(commands.call("maproom_friends_presence").value(), "null");
    EXPECT_EQ(world.thread_starts.load(), 1);
    // An unknown range is ignored, not refused: "Far" with a capital answers success, queues
    // nothing and leaves the range at "normal".
    EXPECT_TRUE(commands.call("voice_set_range", {{"range", "Far"}}));
    EXPECT_EQ(client->voice_range(), "normal");
    EXPECT_TRUE(commands.call("voice_set_presence", {{"active", false}, {"range", "near"}}));
    // With no range given the presence goes back to "normal"; it does not keep the "near" of the
    // call before.
    EXPECT_TRUE(commands.call("voice_set_presence", {{"active", true}}));
    EXPECT_TRUE(commands.call("voice_set_range", {{"range", "far"}}));
    // Share fields are matched exactly, case included, and an unknown one is an error, unlike an
    // unknown range.
    EXPECT_EQ(commands.call("voice_set_share", {{"field", "sharename"}, {"enabled", true}}).error(), "INVALID_SHARE_FIELD");
    EXPECT_TRUE(commands.call("voice_set_share", {{"field", "shareSpecies"}, {"enabled", true}}));
    EXPECT_TRUE(commands.call("voice_track_ready"));
    EXPECT_EQ(queued(), (std::vector<std::string>{
                            R"({"type":"presence_hello"})",
                            R"({"active":false,"range":"near","type":"voice_presence"})",
                            R"({"active":true,"range":"normal","type":"voice_presence"})",
                            R"({"range":"far","type":"voice_range"})",
                            R"({"enabled":true,"field":"shareSpecies","type":"voice_share"})",
                            R"({"type":"voice_track_ready"})",
                        }));
    EXPECT_TRUE(client->voice_active());
}

TEST_F(RoomCommands, OpeningPutsThePreambleFirstAndRejoins) {
    // These three commands run before there is a connection, so their texts wait in the outbox: a
    // voice presence, a join and a voice range.
    ASSERT_TRUE(commands.call("voice_set_presence", {{"active", true}, {"range", "far"}}));
    ASSERT_TRUE(commands.call("maproom_join", {{"room", "abc123"}}));
    ASSERT_TRUE(commands.call("voice_set_range", {{"range", "far"}}));
    // The preamble states the current voice presence and range itself, so the queued voice texts
    // are dropped and not sent a second time. The join follows the preamble, since the hello has
    // to come first.
    EXPECT_EQ(client->open_connection(), (std::vector<std::string>{R"({"type":"presence_hello"})",
                                                                    R"({"type":"voice_presence","active":true,"range":"far"})",
                                                                    R"({"type":"voice_track_ready"})",
                                                                    R"({"type":"join","room":"ABC123"})"}));
    client->handle_maproom_message(R"({"type":"joined","room":"ABC123","playerId":"me"})");
    client->close_connection();
    EXPECT_FALSE(client->snapshot().room) << "a drop with nothing queued leaves the room";
    EXPECT_EQ(client->open_connection(), (std::vector<std::string>{R"({"type":"presence_hello"})",
                                                                    R"({"type":"voice_presence","active":true,"range":"far"})",
                                                                    R"({"type":"voice_track_ready"})",
                                                                    R"({"type":"join","room":"ABC123"})"}))
        << "and joins it again at the next opening";
    // Puts back texts that a connection took but did not send. The hello is dropped on the way
    // because each opening makes a new one; the join and the numbered text keep their order, ahead
    // of what is pushed later.
    client->requeue_front({R"({"type":"presence_hello"})", R"({"type":"join","room":"ABC123"})", "{\"n\":1}"});
    ASSERT_TRUE(client->maproom_outbox_push("{\"n\":2}"));
    EXPECT_EQ(client->outbox_texts(), (std::vector<std::string>{R"({"type":"join","room":"ABC123"})", "{\"n\":1}", "{\"n\":2}"}));
    // With voice off the preamble has no voice texts, so this queued one is the only word of the
    // change and must be kept.
    ASSERT_TRUE(commands.call("voice_set_presence", {{"active", false}}));
    EXPECT_EQ(client->open_connection(), (std::vector<std::string>{R"({"type":"presence_hello"})",
                                                                    R"({"type":"join","room":"ABC123"})", "{\"n\":1}",
                                                                    "{\"n\":2}",
                                                                    R"({"active":false,"range":"normal","type":"voice_presence"})"}))
        << "a waiting join is not doubled; queued voice texts stay while voice is off";
}

TEST_F(RoomCommands, WorldToPixel) {
    const auto [px, py] = kestrow_px(1000, -2000);
    EXPECT_EQ(commands.call("maproom_world_to_px", {{"lat", 1000}, {"long", -2000}}).value(),
              base::to_compact_json(base::Json::array({px, py})));
}

// The image size multiplies first: px = width × (long / 1000 − min_Y) / (max_Y − min_Y), py the
// same with the height and lat. A world point near the float limit then overflows to infinity,
// which the page receives as null; the other order would give a huge finite pixel.
TEST_F(RoomCommands, WorldToPixelWritesAnOverflowAsNull) {
    // The first two cases overflow one axis each, to plus and to minus infinity, and both are
    // written as null while the other axis keeps its value. The last case shows whole pixels
    // written with ".0".
    const struct {
        double lat;
        double lon;
        const char* answer;
    } cases[] = {
        {1e308, 0, "[3542.26618705036,null]"},
        {0, -1e308, "[null,4251.719534050179]"},
        {0, 0, "[3542.26618705036,4251.719534050179]"},
        {509000, 607000, "[7800.0,7817.0]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands.call("maproom_world_to_px", {{"lat", c.lat}, {"long", c.lon}}).value(), c.answer)
            << c.lat << ", " << c.lon;
    }
    // The same input stays finite here, so this function cannot stand in for the command's
    // conversion or the other way round: they agree on ordinary points but not near the float
    // limit.
    const auto& cal = overlay_core::calibration_for_source(overlay_core::MapSource::Kestrow);
    EXPECT_TRUE(std::isfinite(overlay_core::game_to_px(cal, 1e308, 0).py)) << "the position road keeps its own order";
}

TEST_F(RoomCommands, WorldToPixelGivesTheSamplesThePageTestsUse) {
    const auto samples = core_samples::of("maproom_world_to_px");
    // An empty sample list would let the loop pass without checking anything.
    ASSERT_FALSE(samples.empty());
    for (const auto& sample : samples) {
        const auto answer = commands.call(sample.cmd, sample.args);
        ASSERT_TRUE(answer) << sample.label();
        // The helper returns the difference as text, empty when the answers match, so a failure
        // prints what differs.
        EXPECT_EQ(core_samples::answer_difference(sample, *answer), "") << sample.label();
    }
}

}  // namespace
}  // namespace maproom_test
