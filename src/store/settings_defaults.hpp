#pragma once
// The settings document as it stands when nothing has been stored yet.
#include "base/json.hpp"

namespace thevorn_overlay_lib::store {

// Origin of the player-tracking service used until the user signs in elsewhere.
inline constexpr const char* kDefaultVornpilotDomain = "https://vornpilot.example.invalid";

// A fresh, independent copy of every section and key with its default. Numbers keep their
// kind: unsigned integers, the two signed integers of the war panel's position, and floats
// (written with a fraction).
base::Json default_settings();

}  // namespace thevorn_overlay_lib::store
