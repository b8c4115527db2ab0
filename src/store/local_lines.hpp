#pragma once
// Lines drawn on the map outside any room. Stored in world centimetres so they stay on the same
// place of the world when the basemap changes; handed back in the pixels of the selected one.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "overlay_core/calibration.hpp"
#include "base/time.hpp"
#include "store/pixel_points.hpp"
#include "store/save_retry.hpp"
#include "store/settings_state.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::store {

inline constexpr std::size_t kMaxLocalLines = 200;
inline constexpr std::size_t kMaxLocalLinePoints = 180;
inline constexpr const char* kTooFewPointsError = "La línea necesita al menos dos puntos.";

struct LocalLine {
    std::string id;
    std::optional<std::string> color;
    std::vector<overlay_core::WorldPoint> points;  // centimetres
};

struct LocalLinePx {
    std::string id;
    std::optional<std::string> color;
    std::vector<MaproomPointPx> points;
};

// The list with its lazy load; one process-wide instance (local_line_list), tests make their own.
class LocalLineStore {
public:
    // `clock` times the retries of a failed save.
    explicit LocalLineStore(base::Clock& clock = base::system_clock());

    std::mutex mutex;
    std::vector<LocalLine> lines;  // oldest first
    bool loaded = false;
    bool unsaved = false;  // the last save failed: the retry writes the list again

    // Last, so it ends before what its attempts use.
    SaveRetry retry;
};

LocalLineStore& local_line_list();

// "local_lines.json" in the roaming data folder.
std::filesystem::path local_lines_path();

// Under the store's lock: reads the file once per store (an unreadable file is moved aside).
void load_local_lines(LocalLineStore& store);
// Writes the whole list as the stored document.
base::Status write_local_lines(std::span<const LocalLine> lines);
// Under the store's lock: writes the list. A failure is logged, not returned; the list stays
// in memory and the save is tried again on a timer until it lands.
void save_local_lines(LocalLineStore& store);
// At the quit: one more save when the last one failed.
void flush_local_lines_on_quit(LocalLineStore& store);
std::optional<LocalLine> parse_local_line_value(const base::Json& value);

// "#rrggbb" in lower case when `color` is exactly a number sign and six hex digits.
std::optional<std::string> normalize_line_color(const std::optional<std::string>& color);

// Stores a new line from pixels of the selected basemap. Errors: "invalid-point",
// "La línea necesita al menos dos puntos.".
base::Status local_line_add(SettingsState& settings, PageEvents& events, LocalLineStore& store,
                            std::span<const MaproomPointPx> points,
                            const std::optional<std::string>& color);
void local_lines_clear(PageEvents& events, LocalLineStore& store);
std::vector<LocalLinePx> local_lines_px(SettingsState& settings, LocalLineStore& store);

// {"id", "color", "points": [{"px", "py"}...]} in that order.
base::OrderedJson to_json(const LocalLinePx& line);

}  // namespace thevorn_overlay_lib::store
