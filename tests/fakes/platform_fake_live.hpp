#pragma once
// The platform's live paths for the platform fake: the member's live dinosaur ("/api/me/live-dino",
// full and "?fast=1"), a scripted dinosaur that walks a circle near the start of the demo walk,
// grows and meets its prime conditions as time passes; the activity feed ("/api/me/feed", one
// new notice every 20 s); and the Corv assistant ("/api/me/corv/chat", "/api/public/corv/chat")
// answering scripted lines.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
    // The dinosaur's clock: seconds since the fake started, unless a test sets it.
    void set_mode(LiveDinoMode mode) { mode_ = mode; }
    void set_clock_seconds(std::optional<double> seconds) { fixed_seconds_ = seconds; }
    // Feed notices made so far (one at start, then one every 20 s), unless a test sets them.
    void set_feed_events(std::optional<std::uint64_t> count) { fixed_feed_events_ = count; }

    std::optional<LiveStreamAnswer> serve(const std::string& method, const std::string& path,
                                          const std::multimap<std::string, std::string>& params,
                                          const std::string& body, std::chrono::steady_clock::duration since_start,
                                          bool signed_in);

    // The dinosaur's map position (lat, long) at `seconds`.
    static std::pair<double, double> walk_position(double seconds);

private:
    std::string live_dino(bool fast, double seconds) const;
    std::string feed(std::uint64_t after, double seconds) const;

    LiveDinoMode mode_ = LiveDinoMode::Walking;
    std::optional<double> fixed_seconds_;
    std::optional<std::uint64_t> fixed_feed_events_;
};

}  // namespace thevorn_fakes
