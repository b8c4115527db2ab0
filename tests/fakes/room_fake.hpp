#pragma once
// A loopback stand-in for the platform's room websocket ("/ws", plain or TLS): rooms with
// create, join and leave, marks, notes and lines echoed to the room with ids, presence turned
// into "update", colours, owner-only room settings, saved profiles, voice answered with
// "voice_state", the room errors and expiry. Bearer tokens are checked and every frame is
// recorded. Switches make it refuse (401), redirect, hang the handshake, delay, drop, stop
// reading, or send bad, non-UTF-8, binary or oversized frames and pings.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace thevorn_fakes {

// Certificate files of a test authority and one server certificate it signed.
struct TestTlsFiles {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
};

// Makes a fresh authority and a server certificate for `names` (DNS names or IP addresses) in
// `dir`; empty paths on failure.
TestTlsFiles make_test_tls(const std::string& dir, const std::vector<std::string>& names);

enum class RoomHandshake {
    Accept,
    Unauthorized,   // 401 for every token
    Redirect,       // 307 to redirect_location()
    Hang,           // reads the request and never answers
};

struct RoomFrame {
    int connection = 0;
    std::string text;
};

struct RoomHandshakeRecord {
    int connection = 0;
    std::string target;
    std::string authorization;  // empty when absent
    std::string origin;
};

class RoomFake {
public:
    RoomFake();
    ~RoomFake();
    RoomFake(const RoomFake&) = delete;
    RoomFake& operator=(const RoomFake&) = delete;

    // Binds 127.0.0.1 on a free port (or `port`); with TLS files it speaks wss.
    bool start(int port = 0, std::optional<TestTlsFiles> tls = std::nullopt);
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>" (https with TLS); `host` in place of the address when given.
    std::string origin(const std::string& host = "127.0.0.1") const;
    std::string ws_url(const std::string& host = "127.0.0.1") const;

    // Tokens and who they sign in: {token, (discord id, name)}; any token when `any` is set.
    void accept_token(const std::string& token, const std::string& discord_id, const std::string& name);
    void accept_any_token(bool any);

    void set_handshake(RoomHandshake mode, std::string redirect_location = {});
    void set_reply_delay(std::chrono::milliseconds delay);
    void set_max_players(std::size_t players);
    // A demo member who joins each new room, walks, and places a mark and a note.
    void enable_demo_peer(bool enabled);

    // Ends every connection at once, without a close frame.
    void drop_all();
    // Stops (or resumes) reading from every connection.
    void stop_reading(bool stopped);
    // To every open connection: a text frame (any bytes), a binary frame, a ping, a close frame.
    void send_text_to_all(const std::string& text);
    void send_binary_to_all(const std::string& data);
    void ping_all(const std::string& payload);
    void close_all();
    void expire_room(const std::string& code);

    std::vector<RoomFrame> frames() const;
    std::vector<std::string> texts_of(int connection) const;
    std::vector<RoomHandshakeRecord> handshakes() const;
    std::vector<std::string> pongs() const;
    std::size_t open_connections() const;
    std::size_t connections_seen() const;
    // Room codes in creation order.
    std::vector<std::string> rooms() const;
    // Waits until `done()` holds (checked after every recorded change); false after `limit`.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace thevorn_fakes
