#pragma once
// The room websocket's thread: waits for a platform token, opens the socket (TLS for wss, with
// the system roots and the host name checked), sends the opening preamble and every queued
// text, hands every text frame to the client's handler, and after any end pauses and opens it
// again. Failed attempts and short-lived openings back off from 5 s to 60 s.
#include <memory>
#include <string>

#include "base/result.hpp"

namespace thevorn_overlay_lib::maproom {

class MaproomClient;

// The parts of a room address: "ws" or "wss", the host as written (no brackets), the port and
// the path with its query.
struct RoomAddress {
    std::string scheme;
    std::string host;
    std::string port;
    std::string target;

    // "wss://host/ws" for an "https://host" platform origin ("ws://" for "http://").
    static base::Result<RoomAddress> parse(const std::string& url);
    // A redirect's Location resolved against this address; http(s) reads as ws(s).
    base::Result<RoomAddress> resolve(const std::string& location) const;
    // Scheme, host and port all equal: the token may go there.
    bool same_origin(const RoomAddress& other) const;
    std::string host_header() const;
};

// The websocket address of a platform origin: its scheme turned to ws or wss, then "/ws".
std::string room_url_of_origin(const std::string& origin);

class RoomConnection {
public:
    explicit RoomConnection(MaproomClient& client);
    ~RoomConnection();
    RoomConnection(const RoomConnection&) = delete;
    RoomConnection& operator=(const RoomConnection&) = delete;

    // Starts the thread; false when the thread could not be started.
    bool start();
    // A text was queued: the next pass runs at once instead of after the read wait.
    void wake();
    // Ends the thread and waits for it (the program's never ends).
    void stop_and_wait();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace thevorn_overlay_lib::maproom
