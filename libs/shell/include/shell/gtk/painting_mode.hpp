#pragma once
// Where WebKit paints page content: with GL, or on the CPU. Without a GPU, GL is a software
// rasterizer: painting through it costs more time than painting on the CPU, and every tile and
// 2D canvas then lives twice, once as a GL texture and once in the rasterizer's own copy.
#include <filesystem>

namespace shell::gtk {

// True when `dri` (normally /dev/dri) holds a GPU render node (renderD*).
bool gpu_render_node_present(const std::filesystem::path& dri);

// Without a render node, asks WebKit (its web processes inherit the environment) to paint on the
// CPU; a value the user set already is kept. Layers are still composited, so transparent windows
// stay correct. Call before any thread exists.
void choose_painting_mode();

// Whether WebKit was told to paint on the CPU (by us or by the user).
bool painting_on_cpu();

}  // namespace shell::gtk
