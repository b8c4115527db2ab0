#pragma once
// Webviews of hidden windows kept cheap and of shown windows kept healthy. Every hide and show
// advances the window's generation; a trim decided before the latest one is dropped. WebKitGTK
// has no memory target of its own: the target is the shell's record (logged at debug level).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/overlay_host.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr std::chrono::milliseconds kWebviewTrimDelay{1500};
inline constexpr std::chrono::milliseconds kWatchdogPeriod{500};

std::uint64_t window_generation(std::string_view label);
std::uint64_t bump_window_generation(std::string_view label);

// Right after a window is hidden: 1.5 s later, when nothing showed or hid it meanwhile and it is
// still hidden, its webview's memory target goes low.
void schedule_webview_trim(OverlayHost& host, std::string_view label);
// The check of one scheduled trim, after its wait; true when it trimmed.
bool webview_trim_check(OverlayHost& host, const std::string& label, std::uint64_t generation);
// When a window is shown: pending trims are cancelled, the webview shown, its target normal.
void restore_webview(OverlayHost& host, std::string_view label);

// One watchdog pass over "main" and "minimap": a window mapped on screen whose webview widget
// is hidden gets it shown again, with one warning per healing. Answers how many were healed.
int watchdog_pass(OverlayHost& host);
// Starts the watchdog thread (every 500 ms, for the life of the process).
void start_window_watchdog(std::shared_ptr<OverlayHost> host);

// The page of `label` may use the microphone without a prompt; other requests are refused.
void setup_mic_permission(shell::App& app, std::string_view label);

}  // namespace thevorn_overlay_lib::app
