#pragma once
// Where the position road and the waypoint and trail commands send their results: the events
// to every window, the map room's presence, the player-tracking client's last update. The
// desktop shell binds it; tests record the calls.
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace thevorn_overlay_lib::state {

class RoadOutlets {
public:
    virtual ~RoadOutlets() = default;
    // A named event to every window; null means an event without payload. Only posts.
    virtual void emit(std::string_view name, const base::OrderedJson& payload) = 0;
    // Presence to the map room (rate-limited there); never fails towards the caller.
    virtual void send_presence_update(double x, double y, double z, std::optional<double> heading) = 0;
    // "dino://update" again with the last dinosaur update, when there is one.
    virtual void rebroadcast_dino_update() = 0;
    // Counts one use of a named feature.
    virtual void bump_feature_counter(std::string_view name) = 0;
};

}  // namespace thevorn_overlay_lib::state
