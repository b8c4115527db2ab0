/*
 * Makes WebKit paint on the CPU when no GPU render node exists, through an environment variable
 * that must be set before WebKit reads it.
 */
#include "shell/gtk/painting_mode.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace shell::gtk {
namespace {

constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace

bool gpu_render_node_present(const std::filesystem::path& dri) {
    std::error_code error;
    // A missing or unreadable folder sets error and counts as no node.
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

void choose_painting_mode() {
    // The final 0 keeps a value that is already set.
    if (!gpu_render_node_present("/dev/dri")) ::setenv(kCpuRendering, "1", 0);
}

bool painting_on_cpu() {
    const char* value = std::getenv(kCpuRendering);
    return value != nullptr && std::string_view(value) != "0" && *value != '\0';
}

}  // namespace shell::gtk
