#pragma once
// The platform's answer about the player's live dinosaur: fetching it, completing a fast
// answer from what earlier answers said about the same dinosaur, and where it puts the map.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/spare_block.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth/platform_requests.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::string_view kLiveDinoFullPath = "/api/me/live-dino";
inline constexpr std::string_view kLiveDinoFastPath = "/api/me/live-dino?fast=1";

// Errors: the transport's text, "live-dino HTTP {status}: {body}", "live-dino parse: {}".
base::Result<LiveDinoPayload> fetch_live_dino(const PlatformSite& site, std::string_view token, std::string_view path);

// The merge: completes `payload`'s dinosaur from `previous` when both are the same dinosaur
// (equal classPath, else equal species) and updates `previous` to what the next answer is
// compared with. The completed answer is returned shared, and `previous` points at its dinosaur
// instead of holding a copy.
// With `spare`, the record is made in the block the last record let go of, when there is one.
// `payload` is moved into the record.
std::shared_ptr<const LiveDinoPayload> merge_live_dino(LiveDinoPayload&& payload,
                                                       std::shared_ptr<const LiveDinosaur>& previous,
                                                       const std::shared_ptr<base::SpareBlock>& spare = nullptr);

// Where an answer puts the map, in game centimetres, with the heading its yaw gives.
struct LivePosition {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::optional<double> heading;
    bool operator==(const LivePosition&) const = default;
};
// "lat"/"long"/"alt" first, else the dinosaur's location with x and y swapped; none without
// either. The heading is (yaw + 90) mod 360 in [0, 360).
std::optional<LivePosition> live_position(const LiveDinoPayload& payload);

// The setting "corvanth.poll_interval_s" as whole seconds in 3..60 (3 when missing or not a
// number).
unsigned live_poll_interval_s(const base::Json& settings);
// "corvanth.use_map_position" and "corvanth.dino_enabled": true unless the JSON value false.
bool live_uses_map_position(const base::Json& settings);
bool live_dino_enabled(const base::Json& settings);
// "feed.enabled": true unless the JSON value false.
bool live_feed_enabled(const base::Json& settings);

// The few settings the live dinosaur and its alerts read, taken from the document together so
// that nobody copies the whole tree for them.
struct LiveSettings {
    bool dino_enabled = true;
    bool use_map_position = true;
    unsigned poll_interval_s = 3;
    bool feed_enabled = true;
};
LiveSettings read_live_settings(const base::Json& settings);

}  // namespace thevorn_overlay_lib::corvanth
