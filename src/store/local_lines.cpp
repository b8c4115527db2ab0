/*
 * Keeps the list of local lines in memory and mirrors it to a JSON file. Adding and clearing
 * follow one path: take the store's lock, load the file if that has not happened yet, change the
 * list, save it whole, then release the lock and emit the change event. Pixels become world
 * positions on the way in and are worked out again from the selected calibration on the way out. A
 * failed save leaves the list in memory with unsaved set, and the retry thread or the quit writes
 * it later.
 */
#include "store/local_lines.hpp"

#include <algorithm>
#include <utility>

#include "base/ids.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "store/settings_view.hpp"
#include "store/data_dirs.hpp"
#include "store/json_file.hpp"
#include "store/settings_patch.hpp"
#include "store/stored_document.hpp"

namespace thevorn_overlay_lib::store {
namespace {

constexpr const char* kLocalLinesLogTarget = "thevorn_overlay_lib::local_lines";
constexpr const char* kChangedEvent = "locallines://changed";
// Elements of the "lines" array sit at depth 2 (root object, array, element).
constexpr int kElementDepth = 2;

// One bad point rejects the whole list, so a line is never read with a gap in its shape. An empty
// array is accepted and gives no points.
std::optional<std::vector<overlay_core::WorldPoint>> parse_points(const base::Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<overlay_core::WorldPoint> points;
    points.reserve(value.size());
    for (const auto& point : value) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() ||
            !point[1].is_number()) {
            return std::nullopt;
        }
        points.push_back({point[0].get<double>(), point[1].get<double>()});
    }
    return points;
}

base::Json line_to_value(const LocalLine& line) {
    base::Json points = base::Json::array();
    for (const auto& p : line.points) {
        points.push_back(base::Json::array({p.x, p.y}));
    }
    base::Json out = base::Json::object();
    // A missing color is written as null, so the stored object has the same three keys for every
    // line.
    out["color"] = line.color ? base::Json(*line.color) : base::Json(nullptr);
    out["id"] = line.id;
    out["points"] = std::move(points);
    return out;
}

// Tells the loader that a readable line carries keys the next save would lose. The array form has
// no keys, so it answers false.
bool has_unknown_keys(const base::Json& element) {
    if (!element.is_object()) return false;
    for (const auto& [key, value] : element.items()) {
        if (key != "color" && key != "id" && key != "points") return true;
    }
    return false;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The attempt runs on the retry thread, which releases its own lock first; it can therefore take
// the store's mutex while savers holding that mutex call arm. If another save has succeeded
// meanwhile, unsaved is already false and the attempt ends the retries without writing.
LocalLineStore::LocalLineStore(base::Clock& clock)
    : retry("local-lines-save", clock, [this] {
          std::lock_guard lock(mutex);
          if (unsaved) save_local_lines(*this);
          return !unsaved;
      }) {}

LocalLineStore& local_line_list() {
    static LocalLineStore store;
    return store;
}

std::filesystem::path local_lines_path() { return roaming_data_dir() / "local_lines.json"; }

// Accepts an object or a three-element array in the order id, color, points, such as ["ll_1",
// "#ff0000", [[0,0],[100,50]]]. An object may leave out the color, but the array needs all three
// places. Neither the number of points nor the form of the color is checked here.
std::optional<LocalLine> parse_local_line_value(const base::Json& value) {
    LocalLine line;
    if (value.is_object()) {
        auto id = value.find("id");
        auto points = value.find("points");
        if (id == value.end() || points == value.end() || !id->is_string()) {
            return std::nullopt;
        }
        line.id = id->get<std::string>();
        auto parsed = parse_points(*points);
        if (!parsed) {
            return std::nullopt;
        }
        line.points = std::move(*parsed);
        if (auto color = value.find("color"); color != value.end()) {
            if (!read_optional_text(*color, line.color)) {
                return std::nullopt;
            }
        }
        return line;
    }
    if (value.is_array() && value.size() == 3) {
        if (!value[0].is_string() || !read_optional_text(value[1], line.color)) {
            return std::nullopt;
        }
        line.id = value[0].get<std::string>();
        auto parsed = parse_points(value[2]);
        if (!parsed) {
            return std::nullopt;
        }
        line.points = std::move(*parsed);
        return line;
    }
    return std::nullopt;
}

void load_local_lines(LocalLineStore& store) {
    if (store.loaded) {
        return;
    }
    // Lines put in before the first load are dropped, so callers load before they change the list.
    store.lines.clear();
    const auto path = local_lines_path();
    if (auto document = read_stored_document(path, kLocalLinesLogTarget, kElementDepth)) {
        auto lines = document->is_object() ? document->find("lines") : document->end();
        // The object test comes first, so the iterator is compared only when it came from find on
        // an object.
        if (!document->is_object() || lines == document->end() || !lines->is_array()) {
            // The next save would write an empty list over it.
            move_stored_document_aside(path, "no \"lines\" array", kLocalLinesLogTarget);
        } else {
            // Holds the last reason found, not all of them. One reason is enough, since the copy
            // is of the whole file.
            std::string left_out;
            for (const auto& [key, value] : document->items()) {
                if (key != "version" && key != "lines") left_out = "members the reader does not keep";
            }
            for (const auto& element : *lines) {
                if (auto line = parse_local_line_value(element)) {
                    if (has_unknown_keys(element)) left_out = "keys the reader does not keep";
                    store.lines.push_back(std::move(*line));
                } else {
                    // An unreadable line is skipped and the others are kept.
                    left_out = "lines that cannot be read";
                }
            }
            // The copy has to be made now, because the next save writes only what was read.
            if (!left_out.empty()) keep_copy_of_stored_document(path, left_out, kLocalLinesLogTarget);
        }
    }
    // Set whatever the outcome, so a missing or unreadable file counts as an empty list and later
    // calls do not replace the lines in memory.
    store.loaded = true;
}

base::Status write_local_lines(std::span<const LocalLine> lines) {
    base::Json array = base::Json::array();
    for (const LocalLine& line : lines) {
        array.push_back(line_to_value(line));
    }
    base::Json document = base::Json::object();
    // The loader knows this key but does not look at its value.
    document["version"] = 1u;
    document["lines"] = std::move(array);
    return write_json_atomic(local_lines_path(), document);
}

// Reads unsaved as the outcome of the previous save before setting it for this one; that is how
// the first failure of a run is told from the later ones.
void save_local_lines(LocalLineStore& store) {
    auto logger = base::log::get(kLocalLinesLogTarget);
    if (auto status = write_local_lines(store.lines); !status) {
        // One warning per run of failures; the retries go on quietly.
        if (!store.unsaved) {
            logger->warn("saving local lines failed: {}", status.error());
        } else {
            logger->debug("saving local lines failed again: {}", status.error());
        }
        store.unsaved = true;
        store.retry.arm();
        return;
    }
    if (store.unsaved) logger->info("local lines saved after an earlier failure");
    store.unsaved = false;
}

// Needs no load: unsaved is set only by a failed save, so the list in memory is the one to write.
void flush_local_lines_on_quit(LocalLineStore& store) {
    std::lock_guard lock(store.mutex);
    if (store.unsaved) save_local_lines(store);
}

// "#A1B2C3" gives "#a1b2c3", while "#abc" gives none because its size is 4, not 7. The size test
// comes first so that the indexing stays in range.
std::optional<std::string> normalize_line_color(const std::optional<std::string>& color) {
    if (!color || color->size() != 7 || (*color)[0] != '#') {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < 7; ++i) {
        if (!is_hex_digit((*color)[i])) {
            return std::nullopt;
        }
    }
    return base::ascii_lower(*color);
}

base::Status local_line_add(SettingsState& settings, PageEvents& events, LocalLineStore& store,
                            std::span<const MaproomPointPx> points,
                            const std::optional<std::string>& color) {
    // Points past the limit are cut off before conversion: of 200 points the first 180 are kept,
    // and a bad value among the other 20 goes unnoticed.
    const std::size_t kept = std::min(points.size(), kMaxLocalLinePoints);
    // Converted before the list's lock: the conversion reads the settings.
    const overlay_core::MapSource source = current_map_source(settings);
    LocalLine line;
    line.points.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        auto world = checked_world_from_px(source, points[i].px, points[i].py);
        if (!world) {
            return base::fail(world.error());
        }
        line.points.push_back(*world);
    }
    // Checked after conversion, so a single point that is not finite reports "invalid-point" and
    // not this error. Up to here the list and the file are untouched.
    if (line.points.size() < 2) {
        return base::fail(kTooFewPointsError);
    }
    line.color = normalize_line_color(color);
    {
        std::lock_guard lock(store.mutex);
        load_local_lines(store);
        line.id = base::prefixed_id("ll_");
        store.lines.push_back(std::move(line));
        // Drops the oldest lines from the front. With 200 stored, one more removes one; a file
        // that held 250 would lose 51 at the first add.
        if (store.lines.size() > kMaxLocalLines) {
            const auto excess = static_cast<std::ptrdiff_t>(store.lines.size() - kMaxLocalLines);
            store.lines.erase(store.lines.begin(), store.lines.begin() + excess);
        }
        save_local_lines(store);
    }
    // Sent after the lock is released, and also when the save failed, since the list in memory has
    // changed either way.
    events.emit(kChangedEvent, base::OrderedJson(nullptr));
    return base::ok();
}

void local_lines_clear(PageEvents& events, LocalLineStore& store) {
    {
        std::lock_guard lock(store.mutex);
        // Loading first matters even though the list is emptied next: it keeps a copy of file
        // content the reader cannot hold, and stops a later load from bringing old lines back if
        // this save fails.
        load_local_lines(store);
        store.lines.clear();
        save_local_lines(store);
    }
    events.emit(kChangedEvent, base::OrderedJson(nullptr));
}

std::vector<LocalLinePx> local_lines_px(SettingsState& settings, LocalLineStore& store) {
    std::vector<LocalLine> copy;
    {
        std::lock_guard lock(store.mutex);
        load_local_lines(store);
        // Copied so that the settings are read and the pixels computed without holding the list's
        // lock.
        copy = store.lines;
    }
    const auto& calibration = selected_calibration(settings);
    std::vector<LocalLinePx> out;
    out.reserve(copy.size());
    for (auto& line : copy) {
        // The id and color are moved out of the local copy, so the store's own lines stay whole.
        LocalLinePx px_line{std::move(line.id), std::move(line.color), {}};
        px_line.points.reserve(line.points.size());
        for (const auto& p : line.points) {
            const auto pixel = overlay_core::game_to_px(calibration, p.x, p.y);
            px_line.points.push_back({pixel.px, pixel.py});
        }
        out.push_back(std::move(px_line));
    }
    return out;
}

base::OrderedJson to_json(const LocalLinePx& line) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = line.id;
    out["color"] = line.color ? base::OrderedJson(*line.color) : base::OrderedJson(nullptr);
    base::OrderedJson points = base::OrderedJson::array();
    for (const auto& p : line.points) {
        points.push_back(to_json(p));
    }
    out["points"] = std::move(points);
    return out;
}

}  // namespace thevorn_overlay_lib::store
