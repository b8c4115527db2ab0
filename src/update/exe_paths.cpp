/*
 * Finds the running program's own path through procfs and derives the names of files beside it by
 * swapping the extension.
 */
#include "update/exe_paths.hpp"

#include <system_error>

namespace thevorn_overlay_lib::update {

base::Result<std::filesystem::path> current_exe_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return base::fail(ec.message());
    return path;
}

std::filesystem::path sibling_with_extension(const std::filesystem::path& exe, std::string_view extension) {
    auto path = exe;
    // replace_extension supplies the dot, so "exe.new" needs none.
    path.replace_extension(std::filesystem::path(std::string(extension)));
    return path;
}

}  // namespace thevorn_overlay_lib::update
