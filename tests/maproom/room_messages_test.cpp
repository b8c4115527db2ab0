// The platform's room messages and the records they carry.
#include "maproom/room_coordinates.hpp"
#include "maproom/room_incoming.hpp"
#include "maproom_test_support.hpp"

namespace maproom_test {
namespace {

// Starts each test with a client that has already gone through enter_room, so room frames take
// effect at once and the player list already holds the own entry.
class RoomMessages : public ::testing::Test {
protected:
    RoomMessages() : client(world.options()) { enter_room(client); }

    void handle(const std::string& text) { client.handle_maproom_message(text); }
    // Returns a snapshot by value. A stored result keeps the moment it was taken, so a test has to
    // call this again after the next frame to see its effect.
    mr::MaproomState state() { return client.snapshot(); }

    // Must stay above the client: members are built in declaration order, and the client is
    // constructed from world.options().
    World world;
    mr::MaproomClient client;
};

TEST_F(RoomMessages, UnusableFramesChangeNothingAndEmitNothing) {
    // Drops whatever entering the room recorded, so that the counts below come from the frames of
    // this test alone.
    world.events->clear();
    // 129 arrays inside one another, one level more than the reader accepts.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    // Each frame is unusable for its own reason: no JSON, no object, no type, a type that is no
    // text, an unknown type, text after the closing brace, too much nesting, and a byte that is
    // not valid UTF-8.
    for (const std::string& frame : std::vector<std::string>{"not json", "[1]", "{}", R"({"type":7})", R"({"type":"nope"})",
                                    R"({"type":"update"} x)", deep, std::string("{\"type\":\"mark\",\"x\":\"\xff\"}")}) {
        handle(frame);
    }
    EXPECT_TRUE(world.events->all().empty());
    // 128 levels are still read.
    handle(R"({"type":"room_settings","x":)" + std::string(127, '[') + std::string(127, ']') + "}");
    // The object counts as one level and the arrays add 127, which makes exactly 128. The unknown
    // key does not stop the frame from being applied and published.
    EXPECT_EQ(world.events->count("maproom://state"), 1U);
}

// Each list has its own rule for bad or repeated entries, and one snapshot shows them side by
// side: players may repeat, marks are unique by id, notes need a position, and lines lose their
// unusable points.
TEST_F(RoomMessages, JoinedBuildsTheRoomFromItsSnapshot) {
    handle(R"({"type":"joined","room":"XYZ789","playerId":"me","ownerDiscordId":"42",
        "players":[{"id":"a","name":"Ann","lat":1000,"long":2000,"color":"#A1b2C3"},{"id":"a","name":"Dup"},{"id":3,"playerId":"z"}],
        "marks":[{"id":"m","label":"one"},{"id":"m","label":"two","lat":5,"long":6},{"id":"","label":"empty"}],
        "notes":[{"id":"","lat":1,"long":2,"text":"hi"},{"id":"n2","lat":1}],
        "lines":[{"id":"l","color":"red; x","points":[{"lat":0,"long":0},{"lat":1},{"lat":"2","long":3},{"lat":4,"long":5}]}]})");
    const auto s = state();
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.room, "XYZ789");
    EXPECT_TRUE(s.allowSavedOverlays) << "missing means allowed";
    // The third player goes although it has a playerId: an id that is present but no text is not
    // replaced by playerId.
    ASSERT_EQ(s.players.size(), 2U) << "duplicates stay, empty ids go";
    EXPECT_EQ(s.players[0].color, "#A1b2C3");
    const auto [px, py] = kestrow_px(1000, 2000);
    EXPECT_DOUBLE_EQ(*s.players[0].px, px);
    EXPECT_DOUBLE_EQ(*s.players[0].py, py);
    ASSERT_EQ(s.marks.size(), 1U);
    // Both marks are called m, and the later one wins.
    EXPECT_EQ(s.marks[0].label, "two");
    ASSERT_EQ(s.notes.size(), 1U);
    // A note is kept without an id as long as it has both coordinates; n2 has no long and is
    // dropped.
    EXPECT_EQ(s.notes[0].id, "");
    ASSERT_EQ(s.lines.size(), 1U);
    // Of the four points, one lacks long and one has a text as lat. Only those two are skipped,
    // and the line survives with the others.
    EXPECT_EQ(s.lines[0].points.size(), 2U);
    EXPECT_FALSE(s.lines[0].color) << "only #rrggbb colours reach the pages";
}

// Covers a reply that leaves out the room and lists no players. The code then comes from the join
// command that is still pending, and the own entry is built from the fields at the top level of
// the message.
TEST_F(RoomMessages, JoinedWithoutRoomTakesThePendingCodeAndBuildsTheOwnEntry) {
    auto commands_client = std::make_shared<mr::MaproomClient>(world.options());
    Commands commands(commands_client);
    commands_client->open_connection();
    // The code is given in lower case and comes back as QQQ111 below, so it is upper-cased on its
    // way into the state.
    ASSERT_TRUE(commands.call("maproom_join", {{"room", "qqq111"}}));
    commands_client->handle_maproom_message(R"({"type":"joined","playerId":"me","players":[],"lat":0,"long":0,"dinosaur":"Rex","lastUpdate":7})");
    const auto s = commands_client->snapshot();
    EXPECT_EQ(s.room, "QQQ111");
    EXPECT_FALSE(s.status);
    ASSERT_EQ(s.players.size(), 1U);
    EXPECT_EQ(s.players[0].id, "me");
    // The message carries no name, so the entry gets the placeholder.
    EXPECT_EQ(s.players[0].name, "?");
    EXPECT_EQ(s.players[0].dinosaur, "Rex");
    EXPECT_EQ(s.players[0].lastUpdate, 7.0);
    EXPECT_TRUE(s.players[0].px.has_value());
}

// A field missing from an update keeps its old value, while a field that is present but unusable
// clears it.
TEST_F(RoomMessages, UpdateMovesClearsOrKeepsAPlayer) {
    handle(R"({"type":"player_joined","playerId":"b","name":"Bo","dinosaur":"Rex","lat":1,"long":1})");
    struct Case {
        const char* message;
        bool has_position;
        std::optional<std::string> dinosaur;
    };
    // The cases build on each other, so their order matters. Rex survives the first because
    // dinosaur is absent, Ptera replaces it while the position stays, the number 5 clears it, and
    // a null lat clears the position. The last names an unknown player: nobody is added and b
    // stays as it was.
    const Case cases[] = {
        {R"({"type":"update","playerId":"b","lat":100,"long":200})", true, "Rex"},
        {R"({"type":"update","playerId":"b","dinosaur":"Ptera"})", true, "Ptera"},
        {R"({"type":"update","playerId":"b","dinosaur":5})", true, std::nullopt},
        {R"({"type":"update","playerId":"b","lat":null})", false, std::nullopt},
        {R"({"type":"update","playerId":"nobody","lat":1,"long":2})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        world.events->clear();
        handle(c.message);
        // Even the update for an unknown player publishes the state once.
        EXPECT_EQ(world.events->count("maproom://state"), 1U) << c.message;
        const auto s = state();
        // Points into the local copy s, so it is valid until the end of this pass. The own entry
        // comes first, which leaves b at the back.
        const auto* bo = &s.players.back();
        ASSERT_EQ(bo->id, "b");
        EXPECT_EQ(bo->px.has_value(), c.has_position) << c.message;
        EXPECT_EQ(bo->dinosaur, c.dinosaur) << c.message;
        EXPECT_EQ(bo->name, "Bo");
    }
}

TEST_F(RoomMessages, OverlayActionsAddReplaceRemoveAndClear) {
    handle(R"({"type":"mark","action":"add","mark":{"id":"m1","label":"a","playerId":"p"}})");
    handle(R"({"type":"mark","action":"add","mark":{"id":"m2","profileId":"prof","playerId":"p"}})");
    // An add with a known id drops the old mark and appends the new one. The order m1, m2
    // therefore becomes m2, m1, and nothing of the old m1 is merged in.
    handle(R"({"type":"mark","action":"add","mark":{"id":"m1","label":"b","ownerName":null,"profileName":"P"}})");
    auto s = state();
    ASSERT_EQ(s.marks.size(), 2U);
    EXPECT_EQ(s.marks[1].id, "m1");
    EXPECT_EQ(s.marks[1].label, "b");
    EXPECT_FALSE(s.marks[1].ownerName) << "a present ownerName that is no text wins over profileName";
    // Here ownerName is missing altogether, and only then is profileName used.
    handle(R"({"type":"mark","action":"add","mark":{"id":"m3","profileName":"P"}})");
    EXPECT_EQ(state().marks.back().ownerName, "P");
    world.events->clear();
    // A remove without an id takes nothing away, yet the state is still published.
    handle(R"({"type":"mark","action":"remove"})");
    EXPECT_EQ(state().marks.size(), 3U);
    EXPECT_EQ(world.events->count("maproom://state"), 1U);
    // The list is m2, m1, m3 at this point, and only m2 has a profileId. That m2 also names a
    // player does not matter.
    handle(R"({"type":"mark","action":"clear"})");
    s = state();
    ASSERT_EQ(s.marks.size(), 1U) << "only the profile's mark stays";
    EXPECT_EQ(s.marks[0].id, "m2");
    // Removing by id does reach a profile's mark, unlike clear.
    handle(R"({"type":"mark","action":"remove","id":"m2"})");
    EXPECT_TRUE(state().marks.empty());
}

// Some error codes only set the error text, while others also end the stay in the room. Known
// codes get a Spanish sentence, an unknown code is shown as it came, and a missing one becomes
// ERROR.
TEST_F(RoomMessages, ErrorsAndExpiry) {
    handle(R"({"type":"mark","action":"add","mark":{"id":"m1"}})");
    handle(R"({"type":"error","code":"NOT_OWNER"})");
    EXPECT_EQ(state().error, "Solo el creador de la sala puede cambiar ese ajuste.");
    EXPECT_EQ(state().marks.size(), 1U);
    handle(R"({"type":"error","code":"SOMETHING"})");
    EXPECT_EQ(state().error, "SOMETHING");
    handle(R"({"type":"error"})");
    EXPECT_EQ(state().error, "ERROR");
    // Being refused empties the room, the own id and the lists, but the connection itself stays
    // up, as the last check confirms.
    handle(R"({"type":"error","code":"ROOM_FULL"})");
    auto s = state();
    EXPECT_EQ(s.error, "La sala está llena.");
    EXPECT_FALSE(s.room);
    EXPECT_FALSE(s.playerId);
    EXPECT_TRUE(s.marks.empty() && s.players.empty());
    EXPECT_FALSE(client.rejoin_room()) << "a refused room is not joined again";
    EXPECT_TRUE(s.connected);
}

TEST_F(RoomMessages, ExpiryKeepsStatusAndQueuesNothing) {
    auto c = std::make_shared<mr::MaproomClient>(world.options());
    Commands commands(c);
    enter_room(*c);
    ASSERT_TRUE(commands.call("maproom_create"));
    // Empties the outbox after the create command, so that any text found at the end would have
    // been queued by the expiry.
    c->take_outbox();
    c->handle_maproom_message(R"({"type":"room_expired"})");
    // The expiry sets an error but leaves the status of the running create command alone.
    EXPECT_EQ(c->snapshot().status, "creating");
    EXPECT_EQ(c->snapshot().error, "La sala expiró.");
    EXPECT_TRUE(c->outbox_texts().empty());
}

TEST_F(RoomMessages, SettingsColoursAndProfiles) {
    // This frame names the player by id, the later ones by playerId; both reach the same entry.
    handle(R"({"type":"player_joined","id":"b","name":"Bo","color":"#112233"})");
    // A colour change without a colour removes #112233 instead of keeping it.
    handle(R"({"type":"color_changed","playerId":"b"})");
    EXPECT_FALSE(state().players.back().color);
    // The longer raw string delimiter is needed because url(x) followed by a quote contains the
    // sequence that would end a plain raw string.
    handle(R"json({"type":"color_changed","playerId":"b","color":"url(x)"})json");
    EXPECT_FALSE(state().players.back().color);
    // A value that is no boolean counts like a missing one, which means allowed.
    handle(R"({"type":"room_settings","allowSavedOverlays":"no"})");
    EXPECT_TRUE(state().allowSavedOverlays);
    EXPECT_FALSE(state().ownerDiscordId);
    handle(R"({"type":"profile_loaded","marks":[{"id":"pm","profileId":"p"}],"notes":[{"id":"pn","lat":1,"long":1}]})");
    EXPECT_EQ(state().marks.size(), 1U);
    // Only texts inside an array are taken as ids. The 3 is skipped and pm is removed, but notes
    // is a bare text here, so the note pn stays.
    handle(R"({"type":"profile_unloaded","marks":["pm",3],"notes":"pn"})");
    EXPECT_TRUE(state().marks.empty());
    EXPECT_EQ(state().notes.size(), 1U);
    handle(R"({"type":"player_left","playerId":"b"})");
    EXPECT_EQ(state().players.size(), 1U);
}

TEST_F(RoomMessages, ForwardedTypesGoWholeToTheirEventsWithoutState) {
    world.events->clear();
    handle(R"({"type":"chat_message","z":1,"a":"x"})");
    handle(R"({"type":"voice_state","peers":[]})");
    handle(R"({"type":"voice_share_denied"})");
    // The keys keep the order z, a in which they arrived; sorting them while forwarding would fail
    // here.
    EXPECT_EQ(world.events->last("friends://ws"), R"({"type":"chat_message","z":1,"a":"x"})");
    EXPECT_EQ(world.events->last("voice://state"), R"({"type":"voice_state","peers":[]})");
    EXPECT_EQ(world.events->count("voice://share_denied"), 1U);
    EXPECT_EQ(world.events->count("maproom://state"), 0U);
}

TEST_F(RoomMessages, ItemsOutsideARoomAreNotApplied) {
    // The expiry takes the client out of the room the fixture entered, so the two frames after it
    // have nothing to apply to.
    client.handle_maproom_message(R"({"type":"room_expired"})");
    handle(R"({"type":"mark","action":"add","mark":{"id":"m1"}})");
    handle(R"({"type":"player_joined","id":"b"})");
    EXPECT_TRUE(state().marks.empty());
    EXPECT_TRUE(state().players.empty());
}

TEST_F(RoomMessages, ListsAndTextsAreBounded) {
    base::Json marks = base::Json::array();
    // Ten marks more than the limit, each with its own id so that none replaces another.
    for (std::size_t i = 0; i < mr::kMaxMarks + 10; ++i) marks.push_back({{"id", "m" + std::to_string(i)}});
    base::Json points = base::Json::array();
    for (std::size_t i = 0; i < mr::kMaxLinePoints + 5; ++i) points.push_back({{"lat", i}, {"long", i}});
    // One-byte letters make the byte count returned by size() below equal to the number of code
    // points.
    const std::string long_label(3000, 'x');
    handle(base::to_compact_json(base::Json{{"type", "joined"}, {"room", "ABC123"}, {"marks", marks},
                                            {"lines", {{{"id", "l"}, {"points", points}}}}}));
    // This add meets a list that is already at its limit. The mark still ends up at the back, its
    // label is cut, and the list does not grow.
    handle(base::to_compact_json(base::Json{{"type", "mark"}, {"action", "add"}, {"mark", {{"id", "m0"}, {"label", long_label}}}}));
    const auto s = state();
    EXPECT_EQ(s.marks.size(), mr::kMaxMarks);
    EXPECT_EQ(s.marks.back().label->size(), mr::kMaxTextCodePoints);
    EXPECT_EQ(s.lines[0].points.size(), mr::kMaxLinePoints);
}

TEST(RoomRecords, LineAndNoteRulesAndClears) {
    const auto k = overlay_core::MapSource::Kestrow;
    EXPECT_FALSE(mr::read_room_mark(k, base::Json{{"id", ""}}));
    // A mark without coordinates is accepted and placed at world point 0, 0, whereas a note
    // without both coordinates is refused.
    const auto origin = mr::read_room_mark(k, base::Json{{"id", "m"}});
    ASSERT_TRUE(origin);
    const auto [px, py] = kestrow_px(0, 0);
    EXPECT_DOUBLE_EQ(origin->px, px);
    EXPECT_DOUBLE_EQ(origin->py, py);
    EXPECT_FALSE(mr::read_room_note(k, base::Json{{"id", "n"}, {"lat", 1}}));
    auto pt = [](bool with_long) { return with_long ? base::Json{{"lat", 1}, {"long", 2}} : base::Json{{"lat", 1}}; };
    // Three of the five points lack long. The two that remain are enough for a line, while the
    // next check leaves one and gets nothing.
    EXPECT_TRUE(mr::read_room_line(k, base::Json{{"id", "l"}, {"points", {pt(true), pt(false), pt(false), pt(false), pt(true)}}}));
    EXPECT_FALSE(mr::read_room_line(k, base::Json{{"id", "l"}, {"points", {pt(true), pt(false), pt(false)}}}));
    EXPECT_EQ(mr::read_room_player(k, base::Json{{"id", 5}, {"playerId", "p"}}).id, "");
    EXPECT_EQ(mr::read_room_player(k, base::Json::object()).name, "?");

    // One line without an owner, one owned by a player and one belonging to a profile. Each clear
    // works on a fresh copy of these three.
    std::vector<mr::MaproomLine> lines{{.id = "a"}, {.id = "b", .playerId = "me"}, {.id = "c", .profileId = "p"}};
    auto copy = lines;
    mr::clear_room_items_of_player(copy, std::nullopt);
    EXPECT_EQ(copy.size(), 1U);
    copy = lines;
    // Without a player the room clear above takes two of the three lines. This one takes only the
    // line that has no player and no profile, so b moves to the front.
    mr::clear_local_lines_of_player(copy, std::nullopt);
    ASSERT_EQ(copy.size(), 2U);
    EXPECT_EQ(copy[0].id, "b");
}

TEST(RoomCoordinates, BoundsRoundTripsAndInvalidPoints) {
    const auto k = overlay_core::MapSource::Kestrow;
    const auto& cal = overlay_core::calibration_for_source(k);
    const auto corner = mr::world_from_px(k, 0, 0).value();
    // Pixel 0, 0 is the minimum of both axes. Calibration limits are in thousands of world units,
    // so a min_X of -607 gives a lat of -607000.
    EXPECT_DOUBLE_EQ(corner.lat, cal.min_X * 1000);
    EXPECT_DOUBLE_EQ(corner.lon, cal.min_Y * 1000);
    const auto far = mr::world_from_px(k, cal.image_width_px, cal.image_height_px).value();
    EXPECT_DOUBLE_EQ(far.lat, cal.max_X * 1000);
    EXPECT_DOUBLE_EQ(far.lon, cal.max_Y * 1000);
    // The second point lies far outside the image and must still come back unchanged, so neither
    // direction may clamp.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{12.5, 800}, {-40, 99999}}) {
        const auto w = mr::world_from_px(k, x, y).value();
        const auto back = mr::room_px_from_world(k, w.lat, w.lon);
        EXPECT_NEAR(back.px, x, 1e-6);
        EXPECT_NEAR(back.py, y, 1e-6);
    }
    EXPECT_EQ(mr::world_from_px(k, std::nan(""), 1).error(), "invalid-point");
    EXPECT_EQ(mr::world_from_px(k, 1, INFINITY).error(), "invalid-point");
    // The horizontal pixel follows long. With the frame values of the two image families, 1000
    // gives (1 + 505) / 1112 * 7800, about 3549.3, on one and (1 + 560) / 1234 * 2500, about
    // 1136.5, on the other.
    const auto on_kestrow = mr::room_px_from_world(k, 1000, 1000);
    const auto on_imagery = mr::room_px_from_world(overlay_core::MapSource::VornmapsLight, 1000, 1000);
    EXPECT_NE(on_kestrow.px, on_imagery.px);
    EXPECT_TRUE(mr::px_from_latlong_json(k, base::Json::parse(R"({"lat":100,"long":-5.5})")));
    // Numbers written as text are not converted, and both coordinates have to be present.
    EXPECT_FALSE(mr::px_from_latlong_json(k, base::Json::parse(R"({"lat":"100","long":3})")));
    EXPECT_FALSE(mr::px_from_latlong_json(k, base::Json::parse(R"({"long":3})")));
}

}  // namespace
}  // namespace maproom_test
