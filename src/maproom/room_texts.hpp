#pragma once
// The texts sent on the room websocket. Every one is a compact JSON object made here: a fixed
// text, a template (members in the template's order, numbers in the shortest form that reads
// back, never with an exponent, whole numbers without a fraction) or the JSON writer (members
// sorted by key, whole numbers with ".0"). Strings always go through the JSON writer's escaping,
// so no text from the platform or the pages can add members to a message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace thevorn_overlay_lib::maproom {

inline constexpr std::string_view kCreateText = R"({"type":"create","forceNew":true})";
inline constexpr std::string_view kRoomLeaveText = R"({"type":"room_leave"})";
inline constexpr std::string_view kPresenceHelloText = R"({"type":"presence_hello"})";
inline constexpr std::string_view kVoiceTrackReadyText = R"({"type":"voice_track_ready"})";

// The template number form: 123456, -52.5, 0.000001 (never 1e-06).
std::string template_number(double value);
// A JSON string with the standard escapes; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

std::string join_text(std::string_view code);
// A mark at the player's own position (template form).
std::string mark_here_text(double lat, double lon, const std::optional<std::string>& label);
// The JSON writer form of any message.
std::string writer_text(const base::Json& message);

std::string presence_update_text(double x, double y, std::optional<double> heading,
                                 const std::optional<std::string>& room_code);
std::string position_text(double x, double y, std::optional<double> heading);
// The voice presence the connection repeats at every opening (template form).
std::string preamble_voice_presence_text(std::string_view range);

// "far", "near", anything else "normal".
std::string normalize_voice_range(const std::optional<std::string>& range);

// A room code as typed or pasted: trimmed, upper-cased by the Unicode rules, one "/MAPROOM" or
// "MAPROOM" prefix removed, trimmed again, every character but ASCII letters and digits
// dropped. None unless exactly six characters remain.
std::optional<std::string> normalize_join_code(std::string_view text);

// Whether a queued text is a join or a create, which a rejoin must not overtake.
bool is_join_or_create_text(std::string_view text);
// Whether a queued text is a presence update or a position, the first to go when full.
bool is_presence_text(std::string_view text);
// Whether a queued text starts a voice message (the fragment "type":"voice_ anywhere).
bool is_voice_text(std::string_view text);

}  // namespace thevorn_overlay_lib::maproom
