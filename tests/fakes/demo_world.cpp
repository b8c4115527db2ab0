#include "demo_world.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace thevorn_fakes::demo_world {
namespace {

// The first position of demo/replay/gateway_walk.txt; the circle's centre lies 250 m south of
// it (game X runs south), so the walk begins there heading east.
constexpr double kStartGameX = 297950.149;
constexpr double kStartGameY = -349044.314;
constexpr double kRadius = 25000.0;
constexpr double kLapSeconds = 240.0;

}  // namespace

Dinosaur dinosaur_at(double seconds) {
    Dinosaur dino;
    dino.growth = std::min(1.0, 0.40 + 0.005 * std::max(0.0, seconds));
    for (std::size_t k = 0; k < dino.prime.size(); ++k) dino.prime[k] = seconds >= 12.0 * static_cast<double>(k + 1);
    const double angle = 2.0 * std::numbers::pi * seconds / kLapSeconds;
    dino.game_x = kStartGameX - kRadius + kRadius * std::cos(angle);
    dino.game_y = kStartGameY + kRadius * std::sin(angle);
    // The derivative of the position: (dX, dY) = (-sin, cos); the heading is measured from north
    // (game X decreasing) towards east (game Y increasing).
    const double heading = std::atan2(std::cos(angle), std::sin(angle)) * 180.0 / std::numbers::pi;
    dino.heading_deg = std::fmod(heading + 360.0, 360.0);
    return dino;
}

void WorldClock::set_start_ms(std::int64_t since_epoch_ms) {
    std::lock_guard lock(mutex_);
    start_ms_ = since_epoch_ms;
}

void WorldClock::set_fixed(std::optional<double> seconds) {
    std::lock_guard lock(mutex_);
    fixed_ = seconds;
}

double WorldClock::seconds() const {
    std::lock_guard lock(mutex_);
    if (fixed_) return *fixed_;
    if (start_ms_) {
        const auto now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        return static_cast<double>(now_ms - *start_ms_) / 1000.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - made_).count();
}

}  // namespace thevorn_fakes::demo_world
