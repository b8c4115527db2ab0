// The room connection against the loopback room fake, with short timeouts.
#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "maproom/room_connection.hpp"
#include "maproom_test_support.hpp"
#include "room_fake.hpp"

namespace maproom_test {
namespace {

using namespace std::chrono_literals;
using thevorn_fakes::RoomFake;
using thevorn_fakes::RoomHandshake;

// Short times keep the tests fast, and several tests count on their relation: the first pause
// doubles up to the cap, 100, 200, 400, 400 ms, and the sign-in is looked at about every 20 ms.
// Change a value here together with the sleeps and bounds below.
mr::RoomConnectionSettings quick(const std::string& ws_url) {
    mr::RoomConnectionSettings s;
    s.ws_url = ws_url;
    s.origin = "https://platform.test";
    s.token_wait = 20ms;
    s.read_pass = 20ms;
    s.write_timeout = 500ms;
    s.connect_timeout = 400ms;
    // The keep-alive: short enough to find a dead peer quickly, long enough that a loaded
    // two-core machine running browser tests beside these does not miss a pong.
    s.idle_timeout = 3s;
    s.backoff_first = 100ms;
    s.backoff_max = 400ms;
    s.stable_after = 5s;
    s.pause_with_texts = 10ms;
    s.pause_empty = 50ms;
    return s;
}

// One client of the fake, running its connection thread for real.
struct Peer {
    explicit Peer(const std::string& ws_url, std::optional<std::string> token = "tok-a",
                  std::function<void(mr::RoomConnectionSettings&)> tune = {}) {
        // The world is set up before its options are taken, so the client starts out with the real
        // connection enabled and the token in place.
        world.run_connection = true;
        world.set_token(std::move(token));
        auto settings = quick(ws_url);
        // A test's own changes come after the quick values and before the settings are moved into
        // the client; later ones would not reach it.
        if (tune) tune(settings);
        client = std::make_shared<mr::MaproomClient>(world.options(std::move(settings)));
        commands = std::make_unique<Commands>(client);
    }
    // Starts the connection with a first queued text, so the record exists and failures show.
    void start() { ASSERT_TRUE(commands->call("maproom_friends_presence")); }
    // Polls a fresh snapshot every 5 ms and returns false at the limit, so callers wrap it in
    // ASSERT_TRUE. A state that comes and goes between two polls can be missed: wait for something
    // that lasts, or for a count kept by the fake.
    bool wait(const std::function<bool(const mr::MaproomState&)>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(client->snapshot())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Declared first so that it is destroyed last: the client takes its options from the world and
    // reports its events there.
    World world;
    std::shared_ptr<mr::MaproomClient> client;
    std::unique_ptr<Commands> commands;
};

class RoomConnection : public ::testing::Test {
protected:
    // The tokens are known to the fake before it starts to listen. The start is checked with
    // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    RoomConnection() {
        fake.accept_token("tok-a", "111", "Ana");
        fake.accept_token("tok-b", "222", "Beto");
        EXPECT_TRUE(fake.start());
    }
    // Counts texts that contain the fragment, not occurrences, so a text with two hits counts
    // once. Connections are numbered from 1 in the order they came: 2 is the one after the first
    // drop.
    std::size_t count_texts(int connection, std::string_view fragment) {
        std::size_t n = 0;
        for (const auto& t : fake.texts_of(connection)) n += t.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }

    // A Peer is a local of the test body and so is destroyed before this fake, which stays up
    // while the client shuts down.
    RoomFake fake;
};

TEST_F(RoomConnection, SignedOutMakesNoAttemptUntilATokenComes) {
    Peer peer(fake.ws_url(), std::nullopt);
    // The thread is started directly because the friends command used by start() is refused
    // without a token.
    peer.client->ensure_maproom_thread();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fake.connections_seen(), 0U);
    // Being signed out is a quiet wait, not an error: no state is published for the page.
    EXPECT_EQ(peer.world.events->count("maproom://state"), 0U);
    // Ten waits of 20 ms went by, and the token file was read once: it is read again only when
    // the sign-in state changes.
    const int reads = peer.world.token_reads.load();
    EXPECT_LE(reads, 2);
    peer.world.set_token("tok-a");
    ASSERT_TRUE(peer.wait([](const auto& s) { return s.connected; }));
    EXPECT_GT(peer.world.token_reads.load(), reads);
}

TEST_F(RoomConnection, OpeningSendsTheHelloWithTheHeaders) {
    Peer peer(fake.ws_url());
    // Asking for the state is enough to start the connection; nothing else in this test does.
    EXPECT_EQ(peer.commands->call("maproom_state").value(), kInitialState);
    ASSERT_TRUE(fake.wait_until([&] { return !fake.frames().empty(); }));
    // The wait above ends with the first text. This pause gives a second one time to arrive, so
    // that the count below means something.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fake.frames().size(), 1U);
    EXPECT_EQ(fake.frames()[0].text, R"({"type":"presence_hello"})");
    const auto handshake = fake.handshakes().at(0);
    EXPECT_EQ(handshake.target, "/ws");
    EXPECT_EQ(handshake.authorization, "Bearer tok-a");
    EXPECT_EQ(handshake.origin, "https://platform.test");
    EXPECT_TRUE(peer.client->snapshot().connected);
}

TEST_F(RoomConnection, RefusedAndHungHandshakesReportAndBackOff) {
    for (const auto mode : {RoomHandshake::Unauthorized, RoomHandshake::Hang}) {
        // Each mode has its own fake, so its handshake count starts at zero.
        RoomFake refusing;
        refusing.set_handshake(mode);
        ASSERT_TRUE(refusing.start());
        Peer peer(refusing.ws_url());
        peer.start();
        // A hung handshake costs the connect timeout each time, so the third one starts after
        // about 400 + 100 + 400 + 200 = 1100 ms. By then two failures have been reported and the
        // state read below exists.
        ASSERT_TRUE(refusing.wait_until([&] { return refusing.handshakes().size() >= 3; }, 5s));
        const auto error = base::Json::parse(*peer.world.events->last("maproom://state"))["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with("ws-connect: ")) << error;
        // The exact text is checked just for the 401, where the status is known; for the hung
        // handshake the prefix is enough.
        if (mode == RoomHandshake::Unauthorized) {
            EXPECT_EQ(error, "ws-connect: HTTP error: 401 Unauthorized");
        }
        // Pauses of 100, 200 and 400 ms (plus a quarter at most): few attempts in one second.
        const auto before = refusing.handshakes().size();
        std::this_thread::sleep_for(1s);
        // After three attempts the pause is at its 400 ms cap, so a second has room for about two
        // more. The third is allowance for a slow machine.
        EXPECT_LE(refusing.handshakes().size() - before, 3U);
    }
}

TEST_F(RoomConnection, TokensWithControlCharactersNeverGoInAHeader) {
    // A carriage return and newline would end the Authorization header and make the rest a header
    // of its own.
    Peer peer(fake.ws_url(), "tok\r\nX-Injected: 1");
    peer.start();
    ASSERT_TRUE(peer.wait([](const auto& s) { return s.error.has_value(); }));
    std::this_thread::sleep_for(100ms);
    // The token is checked before the socket is opened, so the fake does not even see a
    // connection. The error is a fixed text that does not repeat the token.
    EXPECT_EQ(fake.connections_seen(), 0U);
    EXPECT_EQ(base::Json::parse(*peer.world.events->last("maproom://state"))["error"], "ws-connect: invalid token");
}

TEST_F(RoomConnection, RedirectsStayOnTheOrigin) {
    RoomFake elsewhere;
    // This fake would welcome the client with any token, so its empty handshake list can only mean
    // that the client did not follow the redirect.
    elsewhere.accept_any_token(true);
    ASSERT_TRUE(elsewhere.start());
    fake.set_handshake(RoomHandshake::Redirect, elsewhere.ws_url());
    {
        // The inner block ends this peer before the fake changes its answer, so its retries do not
        // mix with the handshakes counted for the second peer.
        Peer peer(fake.ws_url());
        peer.start();
        ASSERT_TRUE(fake.wait_until([&] { return !fake.handshakes().empty(); }));
        ASSERT_TRUE(peer.wait([](const auto& s) { return s.error.has_value(); }));
        EXPECT_EQ(peer.client->snapshot().error, "ws-connect: HTTP error: redirect to another origin refused");
        EXPECT_TRUE(elsewhere.handshakes().empty()) << "the token never reaches another origin";
    }
    // A relative target stays on the same origin and is followed, but it redirects to itself, so
    // the client has to stop by its own limit.
    fake.set_handshake(RoomHandshake::Redirect, "/ws?again=1");
    const auto seen = fake.handshakes().size();
    Peer peer(fake.ws_url());
    peer.start();
    ASSERT_TRUE(peer.wait([](const auto& s) { return s.error == "ws-connect: HTTP error: too many redirects"; }));
    const auto handshakes = fake.handshakes();
    // One first request and at least three followed redirects. Index seen is the plain "/ws"
    // request, so seen + 1 is the first followed one, which carries the token again because the
    // origin is the same.
    ASSERT_GE(handshakes.size(), seen + 4);
    EXPECT_EQ(handshakes[seen + 1].target, "/ws?again=1");
    EXPECT_EQ(handshakes[seen + 1].authorization, "Bearer tok-a");
}

TEST_F(RoomConnection, PingsAreAnsweredAndBadFramesHandled) {
    // The limit is lowered so that the 5000-byte text at the end is too large.
    Peer peer(fake.ws_url(), "tok-a", [](mr::RoomConnectionSettings& s) { s.max_frame_bytes = 4096; });
    peer.client->ensure_maproom_thread();
    ASSERT_TRUE(fake.wait_until([&] { return fake.open_connections() == 1; }));
    fake.ping_all("are-you-there");
    ASSERT_TRUE(fake.wait_until([&] { return !fake.pongs().empty(); }));
    EXPECT_EQ(fake.pongs()[0], "are-you-there");
    // Frames arrive in order, so once the chat message is heard, the broken JSON and the binary
    // frame before it have been dealt with.
    fake.send_text_to_all("{not json");
    fake.send_binary_to_all("\x01\x02");
    fake.send_text_to_all(R"({"type":"chat_message","text":"hola"})");
    // The fake's friends snapshot may come after the chat message.
    ASSERT_TRUE(fake.wait_until([&] { return peer.world.events->heard("friends://ws", "hola"); }));
    EXPECT_EQ(fake.connections_seen(), 1U) << "unusable frames are dropped, not fatal";
    // These two end the connection instead of being dropped: a text frame that is not valid UTF-8
    // and one over the size limit, 5000 against 4096 bytes.
    for (const std::string& bad : {std::string("{\"type\":\"x\",\"t\":\"\xff\xfe\"}"), std::string(5000, ' ')}) {
        const auto seen = fake.connections_seen();
        fake.send_text_to_all(bad);
        ASSERT_TRUE(fake.wait_until([&] { return fake.connections_seen() == seen + 1; })) << bad.size();
        // The next bad text goes to whoever is connected, so the new connection must be the one
        // open before the loop goes on.
        ASSERT_TRUE(fake.wait_until([&] { return fake.open_connections() == 1; }));
    }
}

TEST_F(RoomConnection, ADeadPeerIsLeftAfterTheKeepAlive) {
    Peer peer(fake.ws_url());
    peer.client->ensure_maproom_thread();
    ASSERT_TRUE(fake.wait_until([&] { return fake.open_connections() == 1; }));
    // The socket stays open while the fake stops reading, so there is no close to notice. The
    // small text still fits in the socket buffers, which leaves the missing pong as the sign that
    // the peer is gone.
    fake.stop_reading(true);
    // The read the fake has pending ends with this text; after it the fake reads (and answers) nothing.
    ASSERT_TRUE(peer.client->maproom_outbox_push("{}"));
    ASSERT_TRUE(fake.wait_until([&] { return fake.connections_seen() >= 2; }, 15s)) << "no pong: the socket is given up";
    fake.stop_reading(false);
}

TEST_F(RoomConnection, ADropInARoomRejoinsOnceAndSendsEveryQueuedTextOnceInOrder) {
    Peer peer(fake.ws_url());
    ASSERT_TRUE(peer.commands->call("maproom_create"));
    ASSERT_TRUE(peer.wait([](const auto& s) { return s.room.has_value(); }));
    const std::string room = *peer.client->snapshot().room;
    fake.drop_all();
    // These pushes race with the client noticing the drop, so some may be queued while it still
    // believes it is connected. None may be lost or sent twice in either case.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(peer.client->maproom_outbox_push(R"({"type":"t","n":)" + std::to_string(i) + "}"));
    // The second connection is awaited first, since the snapshot may still show the old connection
    // and room right after the drop.
    ASSERT_TRUE(fake.wait_until([&] { return fake.connections_seen() >= 2; }));
    ASSERT_TRUE(peer.wait([&](const auto& s) { return s.connected && s.room == room; }));
    ASSERT_TRUE(fake.wait_until([&] {
        std::size_t n = 0;
        for (const auto& f : fake.frames()) n += f.text.starts_with(R"({"type":"t")") ? 1 : 0;
        return n >= 20;
    }));
    std::vector<std::string> numbered;
    for (const auto& f : fake.frames()) {
        if (f.text.starts_with(R"({"type":"t")")) numbered.push_back(f.text);
    }
    // The wait above accepts 20 or more, so the exact count here is what catches a text sent
    // twice.
    ASSERT_EQ(numbered.size(), 20U);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(numbered[i], R"({"type":"t","n":)" + std::to_string(i) + "}");
    EXPECT_EQ(count_texts(2, R"("type":"join")"), 1U);
    // The room code is in just one text of the second connection, the join itself.
    EXPECT_EQ(count_texts(2, room), 1U);
    // A drop with nothing queued: out of the room, then back in.
    fake.drop_all();
    // A sanitizer build with every suite running beside it can be slow to see the close.
    ASSERT_TRUE(fake.wait_until([&] { return fake.connections_seen() >= 3; }, 30s));
    ASSERT_TRUE(peer.wait([&](const auto& s) { return s.connected && s.room == room; }));
    EXPECT_EQ(count_texts(3, R"("type":"join")"), 1U);
}

// The room is joined again after a drop only for the sign-in it was joined under.
TEST_F(RoomConnection, ARejoinFollowsTheAccountNotTheRoom) {
    // The number of joins expected on the second connection depends on what happens to the sign-in
    // before it: one for an unchanged sign-in, none after any change.
    struct Case {
        const char* what;
        std::function<void(Peer&)> between;  // while the connection is down
        std::size_t joins;
    };
    const Case cases[] = {
        {"same account", [](Peer&) {}, 1},
        {"signed out and in again",
         [](Peer& peer) {
             peer.world.set_token(std::nullopt);
             // Signed out for 100 ms, several passes of 20 ms, so the client has time to see it.
             // The same token coming back counts as a new sign-in, and the old room is not joined.
             std::this_thread::sleep_for(100ms);
             peer.world.set_token("tok-a");
         },
         0},
        {"another account", [](Peer& peer) { peer.world.set_token("tok-b"); }, 0},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so that connection 2 is the one after the drop every time.
        RoomFake platform;
        platform.accept_token("tok-a", "111", "Ana");
        platform.accept_token("tok-b", "222", "Beto");
        ASSERT_TRUE(platform.start());
        Peer peer(platform.ws_url());
        ASSERT_TRUE(peer.commands->call("maproom_create"));
        ASSERT_TRUE(peer.wait([](const auto& s) { return s.room.has_value(); })) << c.what;
        const std::string room = *peer.client->snapshot().room;
        // Signed out or changed while the socket is still open: the drop comes after.
        c.between(peer);
        platform.drop_all();
        // The hello opens the second connection and a rejoin would follow it. The 200 ms after
        // this wait leave time for a join that should not come.
        ASSERT_TRUE(platform.wait_until([&] {
            const auto texts = platform.texts_of(2);
            return std::find(texts.begin(), texts.end(), R"({"type":"presence_hello"})") != texts.end();
        })) << c.what;
        std::this_thread::sleep_for(200ms);
        std::size_t joins = 0;
        for (const auto& text : platform.texts_of(2)) joins += text.find(R"("type":"join")") != std::string::npos ? 1 : 0;
        EXPECT_EQ(joins, c.joins) << c.what;
        if (c.joins == 0) {
            EXPECT_FALSE(peer.client->snapshot().room.has_value()) << c.what;
            // One text means the hello alone, so texts still queued for the old room were
            // discarded with it.
            EXPECT_EQ(platform.texts_of(2).size(), 1u) << c.what << ": nothing of the old room goes out";
        } else {
            EXPECT_TRUE(peer.wait([&](const auto& s) { return s.room == room; })) << c.what;
        }
    }
}

TEST_F(RoomConnection, AWriteThatStallsIsRetriedWholeOnTheNextConnection) {
    Peer peer(fake.ws_url());
    peer.client->ensure_maproom_thread();
    ASSERT_TRUE(fake.wait_until([&] { return fake.open_connections() == 1; }));
    fake.stop_reading(true);
    // 60 texts of about 60000 bytes are some 3.6 MB. With the fake not reading, the buffers fill
    // up and a write waits past its 500 ms limit.
    const std::string filler(60000, 'f');
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(peer.client->maproom_outbox_push(R"({"type":"t","n":)" + std::to_string(i) + R"(,"f":")" + filler + "\"}"));
    }
    // Generous bounds: under ThreadSanitizer megabytes of frames take seconds.
    ASSERT_TRUE(fake.wait_until([&] { return fake.connections_seen() >= 2; }, 20s)) << "the stalled write ends the socket";
    // Reading starts again after the second connection has come, so the first write has really
    // stalled by then.
    fake.stop_reading(false);
    ASSERT_TRUE(fake.wait_until([&] {
        std::size_t n = 0;
        for (const auto& f : fake.frames()) n += f.text.starts_with(R"({"type":"t")") ? 1 : 0;
        return n >= 60;
    }, 40s));
    // The wait ends at 60 texts; a repeated one could still be on its way.
    std::this_thread::sleep_for(200ms);
    std::vector<int> numbers;
    for (const auto& f : fake.frames()) {
        if (f.text.starts_with(R"({"type":"t")")) numbers.push_back(base::Json::parse(f.text)["n"].get<int>());
    }
    // The text that was being written when the socket stalled goes out again from its start on the
    // next connection, while those already sent do not. The order below shows that it also keeps
    // its place before the later ones.
    ASSERT_EQ(numbers.size(), 60U) << "each text exactly once";
    for (int i = 0; i < 60; ++i) EXPECT_EQ(numbers[i], i);
}

TEST_F(RoomConnection, TlsChecksTheHostName) {
    // The process id keeps test runs on the same machine out of each other's certificates.
    const auto dir = std::filesystem::temp_directory_path() / ("thevorn-room-tls-" + std::to_string(::getpid()));
    const auto right = thevorn_fakes::make_test_tls((dir / "right").string(), {"127.0.0.1", "localhost"});
    const auto wrong = thevorn_fakes::make_test_tls((dir / "wrong").string(), {"other.example"});
    ASSERT_FALSE(right.ca_file.empty());
    for (const auto* files : {&right, &wrong}) {
        RoomFake secure;
        secure.accept_token("tok-a", "111", "Ana");
        ASSERT_TRUE(secure.start(0, *files));
        // Each client trusts the authority of the very certificate it will meet, so the chain is
        // accepted in both rounds. What is left to tell them apart is the host name:
        // "other.example" does not match the loopback address.
        Peer peer(secure.ws_url(), "tok-a", [&](mr::RoomConnectionSettings& s) { s.extra_ca_file = files->ca_file; });
        peer.start();
        if (files == &right) {
            ASSERT_TRUE(peer.wait([](const auto& s) { return s.connected; }));
            ASSERT_TRUE(secure.wait_until([&] { return !secure.frames().empty(); }));
        } else {
            ASSERT_TRUE(peer.wait([](const auto& s) { return s.error.has_value(); }));
            EXPECT_TRUE(peer.client->snapshot().error->starts_with("ws-connect: TLS error")) << *peer.client->snapshot().error;
            // The failed check comes before the upgrade, so not even the hello is sent.
            EXPECT_TRUE(secure.frames().empty());
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(RoomConnection, TwoClientsShareOneRoom) {
    Peer a(fake.ws_url(), "tok-a");
    Peer b(fake.ws_url(), "tok-b");
    ASSERT_TRUE(a.commands->call("maproom_create"));
    ASSERT_TRUE(a.wait([](const auto& s) { return s.room.has_value(); }));
    const auto room = *a.client->snapshot().room;
    const auto a_id = *a.client->snapshot().playerId;
    ASSERT_TRUE(b.commands->call("maproom_join", {{"room", room}}));
    ASSERT_TRUE(b.wait([&](const auto& s) { return s.room == room; }));
    // The first client draws once both are in the room, so what follows tests live updates and not
    // what a newcomer is given on joining.
    ASSERT_TRUE(a.wait([](const auto& s) { return s.players.size() == 2; }));
    ASSERT_TRUE(a.commands->call("maproom_add_mark_px", {{"px", 100}, {"py", 200}, {"label", "Nido"}}));
    ASSERT_TRUE(a.commands->call("maproom_add_line_px", {{"points", {{{"px", 1}, {"py", 2}}, {{"px", 30}, {"py", 40}}}}}));
    ASSERT_TRUE(b.wait([](const auto& s) { return s.marks.size() == 1 && s.lines.size() == 1; }));
    const auto seen = b.client->snapshot();
    EXPECT_EQ(seen.marks[0].playerId, a_id);
    EXPECT_EQ(seen.marks[0].label, "Nido");
    // The pixel is turned into world coordinates, sent as text and turned back, so a tiny rounding
    // difference is allowed.
    EXPECT_NEAR(seen.marks[0].px, 100, 1e-6);
    EXPECT_NEAR(seen.marks[0].py, 200, 1e-6);
    EXPECT_EQ(seen.lines[0].playerId, a_id);
    const auto b_id = *b.client->snapshot().playerId;
    b.client->send_presence_update(150000, -20000, 90);
    const auto [px, py] = kestrow_px(150000, -20000);
    ASSERT_TRUE(a.wait([&](const auto& s) {
        for (const auto& p : s.players) {
            // The position is tested for presence before its values are read, since it is optional
            // in the player entry.
            if (p.id == b_id && p.px && std::abs(*p.px - px) < 1e-6 && std::abs(*p.py - py) < 1e-6) return true;
        }
        return false;
    }));
    ASSERT_TRUE(b.commands->call("maproom_leave"));
    ASSERT_TRUE(a.wait([](const auto& s) { return s.players.size() == 1; }));
    // The one player left must be the first client itself, which a count alone would not show.
    EXPECT_EQ(a.client->snapshot().players[0].id, a_id);
}

}  // namespace
}  // namespace maproom_test

namespace maproom_test {
namespace {

// Position threads, the commands and the connection at once (run under TSan in the test script).
TEST_F(RoomConnection, PositionsCommandsAndTheConnectionTogether) {
    Peer a(fake.ws_url(), "tok-a");
    ASSERT_TRUE(a.commands->call("maproom_create"));
    ASSERT_TRUE(a.wait([](const auto& s) { return s.room.has_value(); }));
    std::atomic<bool> done{false};
    std::vector<std::thread> sources;
    for (int t = 0; t < 3; ++t) {
        // The threads share the flag and the client by reference but copy t, which the loop
        // changes and which ends before they do.
        sources.emplace_back([&, t] {
            for (int i = 0; !done.load(); ++i) {
                a.client->send_presence_update(1000.0 * i, -500.0 * t, 45.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        // Across the drop the room is briefly out of reach; the command may say so.
        (void)a.commands->call("maproom_add_mark_px", {{"px", i}, {"py", i}, {"label", "m"}});
        // EXPECT and not ASSERT: leaving the test here would destroy running threads, and a
        // std::thread destroyed before its join ends the program.
        EXPECT_TRUE(a.commands->call("maproom_state"));
        if (i == 20) fake.drop_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set before the joins, or the sources would loop for ever and the joins would not return.
    done = true;
    for (auto& thread : sources) thread.join();
    ASSERT_TRUE(a.wait([](const auto& s) { return s.connected && s.room.has_value(); }));
    // At most two accepted positions a second, each a presence and a position text.
    std::size_t presence = 0;
    for (const auto& f : fake.frames()) presence += f.text.starts_with(R"({"type":"presence_update")") ? 1 : 0;
    // The loop runs for about 40 × 10 = 400 ms and positions are accepted 500 ms apart, so one or
    // two are expected from hundreds of calls. The bound of 4 leaves room for a slow run, and
    // frames of both connections are counted.
    EXPECT_LE(presence, 4U);
}

}  // namespace
}  // namespace maproom_test
