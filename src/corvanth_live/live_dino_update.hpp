#pragma once
// The platform's live dinosaur as the dino update every dinosaur source publishes.
#include <string>

#include "base/time.hpp"
#include "corvanth/platform_records.hpp"
#include "vornpilot/dino_update.hpp"

namespace thevorn_overlay_lib::corvanth_live {

// The panel's `server`: the origin's host and port, whatever its scheme ("127.0.0.1:8080" for
// a loopback http origin, the host alone for the https one).
std::string platform_server_name(const std::string& base_url);

// "growth" of the panel: the percentage rounded to a whole number, an exact half to the even
// neighbour ("76%" for 75.5, "74%" for 74.5).
std::string growth_text(double growth_pct);

vornpilot::DinoUpdate dino_update_from_live(const corvanth::LiveDinoPayload& payload, const std::string& base_url,
                                            base::WallTime now);
// The same update written into `update`, every field of it set: strings and lists an earlier
// update left there are written over in the room they already have.
void fill_dino_update_from_live(vornpilot::DinoUpdate& update, const corvanth::LiveDinoPayload& payload,
                                const std::string& base_url, const std::string& server_name, base::WallTime now);

}  // namespace thevorn_overlay_lib::corvanth_live
