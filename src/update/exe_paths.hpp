#pragma once
// The running executable and the two files the swap keeps beside it.
#include <filesystem>

#include "base/result.hpp"

namespace thevorn_overlay_lib::update {

// /proc/self/exe resolved; the error is the system's text.
base::Result<std::filesystem::path> current_exe_path();

// The path with its extension replaced by `extension` (a name without one gets it appended):
// "thevorn-overlay" -> "thevorn-overlay.exe.new", "tool.bin" -> "tool.exe.new".
std::filesystem::path sibling_with_extension(const std::filesystem::path& exe, std::string_view extension);

inline constexpr std::string_view kNewExtension = "exe.new";
inline constexpr std::string_view kOldExtension = "exe.old";

}  // namespace thevorn_overlay_lib::update
