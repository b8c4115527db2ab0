#pragma once
// The room mutex as the client's files take it: each holder is counted per thread, so that an
// event about to go out under it is caught.
#include <mutex>

#include "maproom/room_client.hpp"

namespace thevorn_overlay_lib::maproom {

// Room mutexes the calling thread holds now.
int& room_locks_held();

class MaproomClient::RoomLock {
public:
    explicit RoomLock(std::mutex& mutex) : lock_(mutex) { ++room_locks_held(); }
    ~RoomLock() { --room_locks_held(); }
    RoomLock(const RoomLock&) = delete;
    RoomLock& operator=(const RoomLock&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

}  // namespace thevorn_overlay_lib::maproom
