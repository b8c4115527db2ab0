#pragma once
// What the position road hands to other modules besides the pages: the map room's presence and
// the tracking client's re-send of its last update. Their modules install the hooks; until then
// nothing is sent.
#include <functional>
#include <mutex>
#include <optional>

namespace thevorn_overlay_lib::state {

class RoadHooks {
public:
    using PresenceHook = std::function<void(double x, double y, double z, std::optional<double> heading)>;
    using DinoHook = std::function<void()>;

    void set_presence_hook(PresenceHook hook);
    void set_dino_hook(DinoHook hook);

    // Presence to the map room (rate-limited there); never fails towards the caller.
    void send_presence_update(double x, double y, double z, std::optional<double> heading) const;
    // "dino://update" again with the last dinosaur update, when there is one.
    void rebroadcast_dino_update() const;

private:
    // The hook is copied out under the lock and called after it is released.
    mutable std::mutex mutex_;
    PresenceHook presence_;
    DinoHook dino_;
};

}  // namespace thevorn_overlay_lib::state
