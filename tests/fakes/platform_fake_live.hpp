#pragma once
// The platform's live paths for the platform fake: the member's live dinosaur ("/api/me/live-dino",
// full and "?fast=1"), the demo world's dinosaur (demo_world.hpp), which walks a circle from the
// start of the demo walk, grows and meets its prime conditions as the world's clock runs; the
// activity feed ("/api/me/feed", one new notice every 20 s); and the Corv assistant
// ("/api/me/corv/chat", "/api/public/corv/chat") answering scripted lines.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "demo_world.hpp"
#include "platform_fake_tabs.hpp"

namespace thevorn_fakes {

enum class LiveDinoMode {
    Walking,    // in game, moving, with position and heading
    Idle,       // in game, stats and alerts but no position (the demo replay drives the map)
    OutOfGame,  // inGame false, no dinosaur
};

struct LiveStreamAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

class PlatformLiveFake {
public:
    void set_mode(LiveDinoMode mode) { mode_ = mode; }
    // The world's clock: seconds since the fake was made, unless a test sets it or the demo
    // starts it at a wall-clock instant shared with the other fakes.
    void set_clock_seconds(std::optional<double> seconds) { clock_.set_fixed(seconds); }
    void set_world_start_ms(std::int64_t since_epoch_ms) { clock_.set_start_ms(since_epoch_ms); }
    // Feed notices made so far (one at start, then one every 20 s), unless a test sets them.
    void set_feed_events(std::optional<std::uint64_t> count) { fixed_feed_events_ = count; }

    std::optional<LiveStreamAnswer> serve(const std::string& method, const std::string& path,
                                          const std::multimap<std::string, std::string>& params,
                                          const std::string& body, bool signed_in);

    // The dinosaur's map position (lat, long) at `seconds`.
    static std::pair<double, double> walk_position(double seconds);

private:
    std::string live_dino(bool fast, double seconds) const;
    std::string feed(std::uint64_t after, double seconds) const;

    LiveDinoMode mode_ = LiveDinoMode::Walking;
    demo_world::WorldClock clock_;
    std::optional<std::uint64_t> fixed_feed_events_;
};

}  // namespace thevorn_fakes
