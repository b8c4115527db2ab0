#pragma once
// The few commands whose whole body sits in the command layer.
#include <string>
#include <string_view>

namespace thevorn_overlay_lib::commands {

// The community platform's built-in origin (scheme and host, no trailing slash).
inline constexpr std::string_view kDefaultPlatformBaseUrl = "https://thevornzandri.com";

// The address where the browser sign-in to the platform starts.
std::string corvanth_login_url(std::string_view platform_base_url);

// What the voice engine's ready signal queues for the map room (28 characters, no blanks).
inline constexpr std::string_view kVoiceTrackReadyMessage = R"({"type":"voice_track_ready"})";

}  // namespace thevorn_overlay_lib::commands
