#pragma once
// Reads of the small files and texts of the crash reports, bounded: a file or a page's text
// may be any size.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace thevorn_overlay_lib::telemetry {

inline constexpr std::size_t kCrashInputCap = std::size_t{64} * 1024;

// The whole file when it holds at most `cap` bytes; none when it is larger or unreadable.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::size_t cap = kCrashInputCap);

// At most `cap` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t cap);

}  // namespace thevorn_overlay_lib::telemetry
