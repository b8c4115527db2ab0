#pragma once
// The game's window on the desktop: which process runs the game, its main window and where that
// window draws on the screen, and whether another build of this overlay runs beside us. Nothing
// is kept between calls; the callers decide how often to ask.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/window_system.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr std::string_view GAME_EXE = "TheVornClient-Win64-Shipping.exe";
inline constexpr std::array<std::string_view, 6> OTHER_OVERLAY_EXES = {
    "thevornzandri-map-overlay.exe", "corvanth-map-overlay.exe", "CorvanthMapOverlay.exe",
    "TheVornZandriOverlay.exe",      "TheVornZandriOverlay-DIAG.exe", "TheVornTrackerOverlay.exe",
};

// A window's drawing area on the screen, physical pixels.
using ClientRect = platform::ScreenRect;

// The largest visible, unowned top-level window (by frame area; equal areas go to the larger
// id) of every process with this image name. Without such a process no window is looked at. A
// minimised window counts: callers that care test it themselves.
std::optional<platform::WindowId> find_process_window(platform::WindowSystem& windows, std::string_view image_name);

std::optional<ClientRect> client_rect_on_screen(platform::WindowSystem& windows, platform::WindowId window);

// True when one of OTHER_OVERLAY_EXES runs under another process id than ours.
bool other_overlay_running(platform::WindowSystem& windows);

// The desktop's window system, opened at the first call on a connection of its own; null when
// there is no display.
std::shared_ptr<platform::WindowSystem> desktop_window_system();

}  // namespace thevorn_overlay_lib::app
