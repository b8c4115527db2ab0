#pragma once
// Window label to native window handle, for the steps that call the window system directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace thevorn_overlay_lib::app {

using NativeHandle = std::uintptr_t;

void register_window(std::string_view label, NativeHandle handle);
std::optional<NativeHandle> window_hwnd(std::string_view label);
// Removes the label only while it still maps to `handle`: a rebuilt window under the same label
// must not lose its entry when the old window's destruction is reported late.
void unregister_window(std::string_view label, NativeHandle handle);
// Removes the label whatever it maps to.
void unregister_window(std::string_view label);

}  // namespace thevorn_overlay_lib::app
