#pragma once
// What the shell's tests play the application with: their own window labels, permission table,
// page names and icon. The names match the built pages the window tests load (their bridge
// module posts to "thevorn" and is handed events through "__thevornDeliver").
#include <array>
#include <cstdint>
#include <string_view>

#include "shell/app.hpp"

namespace shell_test {

inline constexpr std::array<std::string_view, 4> kBridgedLabels{"main", "minimap", "hud", "clock"};

inline constexpr std::array<shell::CommandRule, 13> kRules{{
    {"plugin:app|identifier"},
    {"plugin:app|name"},
    {"plugin:app|version"},
    {"plugin:dialog|message"},
    {"plugin:event|emit"},
    {"plugin:event|listen"},
    {"plugin:event|unlisten"},
    {"plugin:log|log"},
    {"plugin:opener|open_url"},
    {"plugin:path|join"},  // granted, but the framework has no handler for it
    {"plugin:process|restart"},
    {"plugin:window|hide"},
    {"plugin:window|show"},
}};

inline constexpr std::array<std::string_view, 1> kDenied{"plugin:window|hide"};

inline constexpr std::array<std::string_view, 4> kOpenerAllow{"mailto:*", "tel:*", "http://*", "https://*"};
inline constexpr std::array<std::string_view, 1> kOpenerDeny{"https://blocked.example/*"};

inline const shell::PermissionTable kPermissions{kBridgedLabels, kRules, kDenied, kOpenerAllow, kOpenerDeny};

inline shell::PageBridge page_bridge(std::string start_script = {}) {
    shell::PageBridge pages;
    pages.scheme = "thevorn";
    pages.message_handler = "thevorn";
    pages.event_function = "__thevornDeliver";
    for (auto label : kBridgedLabels) pages.windows.emplace_back(label);
    pages.start_script = std::move(start_script);
    pages.frame_key_global = "__thevornBridgeKey";
    return pages;
}

inline constexpr int kIconSize = 48;

// Left half red, right half blue, fully opaque.
inline constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> kIconPixels = [] {
    std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            auto at = static_cast<std::size_t>((y * kIconSize + x) * 4);
            pixels[at] = x < kIconSize / 2 ? 255 : 0;
            pixels[at + 2] = x < kIconSize / 2 ? 0 : 255;
            pixels[at + 3] = 255;
        }
    }
    return pixels;
}();

inline shell::WindowIcon icon() { return {kIconSize, kIconSize, kIconPixels}; }

// A context with the tables above and the identity the tests check against.
inline shell::Context context() {
    shell::Context context;
    context.product_name = "Test Overlay";
    context.version = "9.8.7";
    context.identifier = "org.example.shell-test";
    context.package_name = "shell-test";
    context.pages = page_bridge();
    context.permissions = kPermissions;
    context.default_window_icon = icon();
    return context;
}

}  // namespace shell_test
