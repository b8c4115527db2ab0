// The room record, its published form and the outbox.
#include <cmath>
#include <limits>

#include "maproom_test_support.hpp"

namespace maproom_test {
namespace {

// Asking for the state must not create the record: the reply is the same initial text both times.
// The call does start the connection thread, but only the first time.
TEST(RoomState, BeforeAnythingTheStateIsInitialAndTheRecordStaysAbsent) {
    World world;
    auto client = std::make_shared<mr::MaproomClient>(world.options());
    Commands commands(client);
    EXPECT_EQ(commands.call("maproom_state").value(), kInitialState);
    EXPECT_FALSE(client->record_exists());
    EXPECT_EQ(world.thread_starts.load(), 1) << "asking for the state starts the connection";
    EXPECT_EQ(commands.call("maproom_state").value(), kInitialState);
    EXPECT_EQ(world.thread_starts.load(), 1) << "once per client";
}

TEST(RoomState, ConnectionFailureBeforeTheRecordPublishesTheInitialState) {
    World world;
    mr::MaproomClient client(world.options());
    client.set_maproom_status("ws-connect: refused");
    // There is no record yet that could hold the failure text, so the published event is the plain
    // initial state.
    EXPECT_EQ(world.events->last("maproom://state"), kInitialState);
    EXPECT_FALSE(client.record_exists());
}

// Losing the connection drops the room code and the connected flag but keeps the own id and the
// players, so the last known lists remain while the error is shown.
TEST(RoomState, ConnectionFailureInARoomKeepsTheListsAndShowsTheError) {
    World world;
    mr::MaproomClient client(world.options());
    enter_room(client);
    client.set_maproom_status("ws-connect: refused");
    const auto state = client.snapshot();
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.room);
    EXPECT_EQ(state.playerId, "me");
    EXPECT_EQ(state.players.size(), 1U);
    EXPECT_EQ(state.error, "ws-connect: refused");
    EXPECT_FALSE(client.pending_room());
}

// Compares the whole text because key order is part of the published form. Absent values are
// written as null and not left out, and whole coordinates keep their decimal, as in 1.0.
TEST(RoomState, SerializedFormKeepsKeyOrderAndWritesNonFiniteAsNull) {
    mr::MaproomState state;
    state.connected = true;
    state.room = "ABC123";
    state.players.push_back({.id = "p1", .name = "Ann"});
    // JSON has no infinity or NaN, so such a coordinate becomes null while its neighbour 2.5 is
    // still written.
    state.marks.push_back({.id = "m1", .px = std::numeric_limits<double>::infinity(), .py = 2.5});
    state.notes.push_back({.id = "", .text = "x\"y\n", .px = 1, .py = std::nan("")});
    state.lines.push_back({.id = "l", .points = {{1, 2}, {3, std::nan("")}}});
    EXPECT_EQ(state.serialize(),
              R"({"connected":true,"room":"ABC123","playerId":null,)"
              R"("players":[{"id":"p1","name":"Ann","color":null,"px":null,"py":null,"dinosaur":null,"lastUpdate":null}],)"
              R"("marks":[{"id":"m1","label":null,"px":null,"py":2.5,"ownerName":null,"playerId":null,"ownerDiscordId":null,"profileId":null}],)"
              R"("notes":[{"id":"","text":"x\"y\n","px":1.0,"py":null,"playerId":null,"ownerDiscordId":null,"profileId":null}],)"
              R"("lines":[{"id":"l","color":null,"points":[{"px":1.0,"py":2.0},{"px":3.0,"py":null}],"playerId":null,"ownerDiscordId":null,"profileId":null}],)"
              R"("ownerDiscordId":null,"allowSavedOverlays":false,"error":null,"status":null})");
}

// No connection is opened here, so nothing takes texts out and the queue has to show all five in
// the order they were pushed.
TEST(RoomState, QueuedTextsWaitInOrderWhileDisconnected) {
    World world;
    mr::MaproomClient client(world.options());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.maproom_outbox_push("{\"n\":" + std::to_string(i) + "}"));
    EXPECT_EQ(client.outbox_texts(), (std::vector<std::string>{"{\"n\":0}", "{\"n\":1}", "{\"n\":2}", "{\"n\":3}", "{\"n\":4}"}));
}

TEST(RoomState, OutboxBoundsDropOldPresenceFirstThenRefuse) {
    World world;
    mr::MaproomClient client(world.options());
    // The oldest text is a presence update, the kind that may be dropped when room is needed.
    ASSERT_TRUE(client.maproom_outbox_push(R"({"type":"presence_update","lat":1,"long":2})"));
    // Starts at 1 because the presence text already holds one place; after the loop the outbox is
    // exactly full.
    for (std::size_t i = 1; i < mr::kMaxOutboxTexts; ++i) ASSERT_TRUE(client.maproom_outbox_push("{}"));
    EXPECT_TRUE(client.maproom_outbox_push(R"({"type":"join","room":"ABC123"})")) << "the presence text gives way";
    auto texts = client.outbox_texts();
    ASSERT_EQ(texts.size(), mr::kMaxOutboxTexts);
    EXPECT_EQ(texts.front(), "{}");
    EXPECT_EQ(texts.back(), R"({"type":"join","room":"ABC123"})");
    // No presence text is left to give way, so the push is refused and the queue stays as it was.
    EXPECT_EQ(client.maproom_outbox_push("{}").error(), "outbox-full");
    EXPECT_EQ(client.outbox_texts().size(), mr::kMaxOutboxTexts);

    mr::MaproomClient other(world.options());
    // The filler alone reaches the byte limit, and the 8 characters of JSON around it push the
    // text over.
    EXPECT_EQ(other.maproom_outbox_push("{\"a\":\"" + std::string(mr::kMaxQueuedTextBytes, 'x') + "\"}").error(),
              "message-too-large");
    EXPECT_TRUE(other.outbox_texts().empty());
}

TEST(RoomState, LeaveWhileConnectedKeepsOnlyConnected) {
    World world;
    auto client = std::make_shared<mr::MaproomClient>(world.options());
    Commands commands(client);
    enter_room(*client);
    // Sets an owner and the overlay flag, so that leaving has something to reset.
    client->handle_maproom_message(R"({"type":"room_settings","ownerDiscordId":"42","allowSavedOverlays":true})");
    // Drops texts queued while entering, so the leave message must be the only one afterwards.
    client->take_outbox();
    EXPECT_EQ(commands.call("maproom_leave").value(), "null");
    // Builds the expected text by replacing the false at the start of the initial state with true;
    // every other field must be back at its initial value.
    const std::string expected = R"({"connected":true)" + kInitialState.substr(std::string(R"({"connected":false)").size());
    EXPECT_EQ(world.events->last("maproom://state"), expected);
    EXPECT_EQ(client->outbox_texts(), std::vector<std::string>{R"({"type":"room_leave"})"});
    EXPECT_FALSE(client->rejoin_room());
}

// A failed start must not count as started, or the client would never connect.
TEST(RoomState, ThreadThatCannotStartIsTriedAgainByTheNextCall) {
    World world;
    auto options = world.options();
    int attempts = 0;
    // Stands in for the thread starter: it reports failure the first time and success from then
    // on, and never runs the function it is given. The third call below must not reach it, so the
    // count stays at 2.
    options.start_thread = [&](std::function<void()>) { return ++attempts > 1; };
    mr::MaproomClient client(options);
    client.ensure_maproom_thread();
    EXPECT_FALSE(client.thread_started());
    client.ensure_maproom_thread();
    EXPECT_TRUE(client.thread_started());
    client.ensure_maproom_thread();
    EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace maproom_test
