#pragma once
// The minimap is shown only while the game is in front and only to a signed-in guild member. One
// thread paces a tick four times a second, run on the main loop: it decides that, keeps the
// minimap and its followers placed over the game's drawing area and above the other windows,
// and rebuilds a minimap that vanished.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/minimap_placement.hpp"
#include "app/overlay_host.hpp"
#include "app/overlay_windows.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr std::uint64_t kTickMs = 250;

// The settings snapshot: the platform's cached server answer first, then the settings copy.
OverlaySettings overlay_settings_snapshot(OverlayHost& host);

// Sizes and moves the minimap over the game (main thread through the host).
void place_minimap(OverlayHost& host, const ClientRect& game, const OverlaySettings& settings);

class MinimapSupervisor {
public:
    explicit MinimapSupervisor(std::shared_ptr<OverlayHost> host);
    // One tick; the caller sleeps kTickMs between ticks.
    void tick();

    bool shown() const { return shown_; }
    bool game_present() const { return present_; }

private:
    bool minimap_exists();
    void rebuild_minimap(const OverlaySettings& s);
    void look_up_game(const OverlaySettings& s);
    void hide_minimap(const OverlaySettings& s, bool active, bool main_in_front);
    void show_minimap();

    std::shared_ptr<OverlayHost> host_;
    OverlaySettings previous_;
    std::optional<platform::WindowId> game_;
    bool present_ = false;
    std::optional<std::uint64_t> lookup_timer_;  // none: run out
    std::uint8_t misses_ = 0;
    std::uint8_t not_in_front_ = 0;
    bool shown_ = false;
    bool cursor_applied_ = false;
    bool sized_ = false;
    bool placement_current_ = false;
    std::optional<ClientRect> last_placed_;
    std::uint64_t topmost_timer_ = 0;
    std::optional<std::uint64_t> missing_timer_;  // none: run out
    FollowerState tabbar_;
    FollowerState banner_;
    FollowerState hud_;
    FollowerState clock_;
};

// Main thread, once at setup: builds the minimap hidden and starts the supervisor when the page
// says "minimap://ready", or 5 s later without it; never twice.
base::Status open_minimap(const std::shared_ptr<OverlayHost>& host);
void start_minimap_supervisor(const std::shared_ptr<OverlayHost>& host);

// The minimap page drags the minimap: fractions of the free width and height over the game.
base::Status minimap_move_to(OverlayHost& host, double left_pct, double top_pct);

}  // namespace thevorn_overlay_lib::app
