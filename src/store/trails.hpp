#pragma once
// One JSON Lines file per run with the player's movement, and the reader of an earlier run's
// file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace thevorn_overlay_lib::store {

// The roaming data folder's "trails".
std::filesystem::path trail_dir();

// "trail_<local %Y%m%d_%H%M%S>.jsonl" in the trail folder; creates nothing.
std::filesystem::path new_trail_path(base::Clock& clock = base::system_clock());

// Appends to this run's trail file, which is opened (and created) at the first line.
class TrailWriter {
public:
    explicit TrailWriter(std::filesystem::path path);
    ~TrailWriter();
    TrailWriter(TrailWriter&& other) noexcept;
    TrailWriter& operator=(TrailWriter&& other) noexcept;
    TrailWriter(const TrailWriter&) = delete;
    TrailWriter& operator=(const TrailWriter&) = delete;

    // {"t": local time, "x", "y", "z"} in centimetres.
    void append_point(double x, double y, double z);
    // {"break": true, "t": local time}.
    void append_break();
    // One line (without its line end). The line and its line end go out in one write; after a
    // failed write the next line starts on a fresh line. Failures are logged.
    void write_line(std::string_view line);

    const std::filesystem::path& path() const { return path_; }
    bool is_open() const { return fd_ >= 0; }

private:
    void close_fd();

    std::filesystem::path path_;
    int fd_ = -1;
    bool needs_line_break_ = false;
};

// The path of `entry` when its name begins with "trail_" and ends with ".jsonl".
std::optional<std::filesystem::path> trail_file_filter(const std::filesystem::directory_entry& entry);

// The last trail file by name in the trail folder, or none.
std::optional<std::filesystem::path> latest_trail_file();

struct TrailPoint {
    double x = 0.0;
    double y = 0.0;
};
using TrailSegments = std::vector<std::vector<TrailPoint>>;

// Segments of at least two points, split at break lines; unreadable lines are skipped.
TrailSegments read_trail_file(const std::filesystem::path& path);
TrailSegments parse_trail_text(std::string_view text);

}  // namespace thevorn_overlay_lib::store
