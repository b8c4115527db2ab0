#pragma once
// The map rooms as the commands reach them: the room client's interface (implemented by the
// map-room module) and the declaration of its commands.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/registry.hpp"

namespace thevorn_overlay_lib::commands {

class MaproomServices {
public:
    virtual ~MaproomServices() = default;
    virtual void ensure_thread() = 0;
    virtual base::OrderedJson state() = 0;
    // Queues one JSON text for the room connection; never fails.
    virtual void outbox_push(std::string text) = 0;
    virtual base::Result<base::OrderedJson> create() = 0;
    virtual base::Result<base::OrderedJson> join(std::string room) = 0;
    virtual void leave() = 0;
    virtual base::Status add_mark(std::optional<std::string> label) = 0;
    virtual base::Status add_mark_px(double px, double py, std::optional<std::string> label) = 0;
    virtual base::Status add_note_px(double px, double py, std::string text) = 0;
    virtual base::Status add_line_px(PointList points) = 0;
    virtual base::Status remove_overlay(std::string kind, std::string id) = 0;
    virtual base::Status clear_overlays(std::string kind) = 0;
    virtual base::Status set_color(std::string color) = 0;
    virtual base::Status set_allow_profiles(bool allow) = 0;
    virtual base::Status set_profile_loaded(std::string profile_id, bool loaded) = 0;
    virtual base::Status send_json(std::string payload) = 0;
    virtual base::Status friends_presence() = 0;
    // [px, py] of a room world point in the selected basemap (a non-finite one reaches the page
    // as null).
    virtual std::array<double, 2> world_to_px(double lat, double lon) = 0;
    virtual base::Status voice_set_presence(bool active, std::optional<std::string> range) = 0;
    virtual base::Status voice_set_range(std::string range) = 0;
    virtual base::Status voice_set_share(std::string field, bool enabled) = 0;
};

// What the voice engine's ready signal queues for the map room (28 characters, no blanks).
inline constexpr std::string_view kVoiceTrackReadyMessage = R"({"type":"voice_track_ready"})";

// maproom_* (but maproom_px_to_world, which only needs the calibration) and voice_*.
void register_maproom_commands(Registry& registry);

}  // namespace thevorn_overlay_lib::commands
