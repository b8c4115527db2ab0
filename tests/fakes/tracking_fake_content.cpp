// The tracking fake's map layer, garage and viewer files.
#include <httplib.h>

#include <charconv>

#include <nlohmann/json.hpp>

#include "tracking_fake.hpp"
#include "viewer_standins.hpp"

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

// Where the demo walk starts (game X, Y in centimetres); the service's x is the game's Y.
constexpr double kWalkGameX = 297950.0;
constexpr double kWalkGameY = -349044.0;

void json_answer(httplib::Response& res, int status, const Ordered& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Categories and POIs around the walk: a nest as one normalised point, a patrol route in
// centimetre objects, a hunting ground as normalised pairs, and a category no POI names.
std::string demo_layer() {
    // The two corners span 200,000 cm each way with the walk's start in the middle, at u = v =
    // 0.5. Read linearly, the nest at (0.62, 0.38) lies 24,000 cm up in worldX and 24,000 cm down
    // in worldY from the start.
    const Ordered calibration{{"a", {{"u", 0.0}, {"v", 0.0}, {"worldX", kWalkGameY - 100000.0}, {"worldY", kWalkGameX - 100000.0}}},
                              {"b", {{"u", 1.0}, {"v", 1.0}, {"worldX", kWalkGameY + 100000.0}, {"worldY", kWalkGameX + 100000.0}}}};
    Ordered route = Ordered::array();
    for (int i = 0; i < 5; ++i) {
        // A zigzag: x runs from 40,000 below the start to 48,000 above it in steps of 22,000,
        // while y alternates between 30,000 and 12,000 above.
        route.push_back({{"x", kWalkGameY - 40000.0 + i * 22000.0}, {"y", kWalkGameX + 30000.0 - (i % 2) * 18000.0}});
    }
    const Ordered pois = Ordered::array({
        {{"id", "nest-1"}, {"name", "Nido de pteranodon"}, {"categoryId", "nests"}, {"color", "#f2a33a"}, {"shape", "circle"},
         {"size", 8}, {"points", Ordered::array({{{"x", 0.62}, {"y", 0.38}}})}},
        {{"id", "route-1"}, {"name", "Ruta de patrulla"}, {"categoryId", "routes"}, {"color", "#4fc3f7"}, {"shape", "line"},
         {"points", route}},
        {{"id", "hunt-1"}, {"name", "Zona de caza"}, {"categoryId", "hunt"}, {"color", "#e57373"}, {"shape", "polygon"},
         {"points", Ordered::array({{0.33, 0.55}, {0.45, 0.58}, {0.47, 0.7}, {0.36, 0.72}})}},
    });
    // The last category has no colour, so clients also meet an entry without that field.
    const Ordered categories = Ordered::array({{{"id", "nests"}, {"name", "Nidos"}, {"color", "#f2a33a"}},
                                               {{"id", "routes"}, {"name", "Rutas"}, {"color", "#4fc3f7"}},
                                               {{"id", "hunt"}, {"name", "Caza"}, {"color", "#e57373"}},
                                               {{"id", "events"}, {"name", "Eventos"}}});
    return Ordered{{"liveMapEnabled", true}, {"allowed", true}, {"calibration", calibration}, {"pois", pois},
                   {"categories", categories}}
        .dump();
}

std::string demo_garage() {
    const Ordered dinos = Ordered::array(
        {{{"id", "g-101"}, {"species", "Austroraptor"}, {"name", "Kaida"}, {"growth", 1.0}, {"value", 420}},
         {{"id", "g-102"}, {"species", "Deinosuchus"}, {"name", "Barro"}, {"growth", 0.62}, {"value", 260}}});
    return Ordered{{"dinos", dinos},
                   {"settings", {{"sellingEnabled", true}, {"liveSwap", false}, {"currencyName", "Colmillos"}, {"fee", 5}}}}
        .dump();
}

// Reads N from prefix + N + ".bin": "test/sized-100.bin" gives 100. No digits, a number too large
// for size_t, or other characters after the digits give nullopt, and the caller goes on to its
// next kind of file. Zero is a valid size.
std::optional<std::size_t> size_from(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".bin")) return std::nullopt;
    name.remove_prefix(prefix.size());
    name.remove_suffix(4);
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), n);
    // from_chars() stops quietly at the first non-digit, so "12x" is caught only by comparing the
    // end.
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return n;
}

// Depends on the position alone (0 gives 'a', 27 gives 'b'), so a receiver can check any part of a
// file however it was split on the way.
char generated_byte(std::size_t at) { return static_cast<char>('a' + at % 26); }

}  // namespace

void TrackingFake::set_overlay_map_body(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    overlay_map_body_ = std::move(body);
}

void TrackingFake::set_garage_body(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    garage_body_ = std::move(body);
}

void TrackingFake::set_garage_script(GarageScript script) {
    std::lock_guard lock(mutex_);
    garage_script_ = std::move(script);
}

// Returns a copy made under the lock, so the caller can read it while further POSTs arrive.
std::vector<std::string> TrackingFake::garage_post_bodies() const {
    std::lock_guard lock(mutex_);
    return garage_posts_;
}

void TrackingFake::set_cdn_file(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    cdn_files_[path] = std::move(bytes);
}

// Runs with mutex_ already held by handle(), so it must not lock or call the setters, which would
// deadlock. True means that the answer is set; false lets handle() try its own paths.
bool TrackingFake::handle_content(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    if (path == "/api/overlay/map" || path.starts_with("/api/overlay/garage")) {
        // Checked once for the map and the whole garage, ahead of the method, so an unknown token
        // gets 401 even where the path or method would not be served.
        if (!bearer_known(req)) {
            json_answer(res, 401, Ordered{{"error", "unauthorized"}});
            return true;
        }
    }
    if (path == "/api/overlay/map") {
        res.status = 200;
        res.set_content(overlay_map_body_.value_or(demo_layer()), "application/json");
        return true;
    }
    if (path == "/api/overlay/garage" && req.method == "GET") {
        res.status = 200;
        res.set_content(garage_body_.value_or(demo_garage()), "application/json");
        return true;
    }
    if (path == "/api/overlay/garage/status" && req.method == "GET") {
        const auto id = req.get_param_value("id");
        const auto found = command_polls_.find(id);
        // Only ids handed out by command() below are known here; the fixed id 17 of NumericCommand
        // is not registered, so polling it gives this 404.
        if (found == command_polls_.end()) {
            json_answer(res, 404, Ordered{{"error", "no such command"}});
            return true;
        }
        // Each poll moves the command on by one. With polls_until_final at 3, the first two say
        // "running" and the third and later ones give the final status; zero or less never ends.
        // The script is read at each poll, so changing it also affects commands already under way.
        const int polls = ++found->second;
        const auto& script = garage_script_;
        if (script.polls_until_final <= 0 || polls < script.polls_until_final) {
            json_answer(res, 200, Ordered{{"id", id}, {"status", "running"}});
        } else if (!script.fails) {
            json_answer(res, 200, Ordered{{"id", id}, {"status", "done"}, {"polls", polls}});
        } else {
            Ordered body{{"id", id}, {"status", "failed"}};
            if (script.failure_error) body["error"] = *script.failure_error;
            json_answer(res, 200, body);
        }
        return true;
    }
    if (path.starts_with("/api/overlay/garage/") && req.method == "POST") {
        // Kept before the mode is looked at, so refused actions are listed too.
        garage_posts_.push_back(req.body);
        // Registers a new id with no polls yet, counting from "cmd-1". Called only in the modes
        // that return a command, so the others use up no number.
        const auto command = [this] {
            const auto id = "cmd-" + std::to_string(++next_command_);
            command_polls_[id] = 0;
            return id;
        };
        switch (garage_script_.mode) {
            case GarageMode::Immediate:
                json_answer(res, 200, Ordered{{"ok", true}, {"path", path}});
                break;
            case GarageMode::Error: json_answer(res, 200, Ordered{{"error", "garage is busy"}}); break;
            case GarageMode::Command: json_answer(res, 200, Ordered{{"commandId", command()}}); break;
            case GarageMode::NumericCommand: json_answer(res, 200, Ordered{{"commandId", 17}}); break;
            case GarageMode::ErrorAndCommand:
                json_answer(res, 200, Ordered{{"error", "garage is busy"}, {"commandId", command()}});
                break;
        }
        return true;
    }
    static constexpr std::string_view kCdn = "/cdn/skinviewer/";
    // Past this line the path belongs to the viewer, and an unknown file gets its 404 here instead
    // of returning to handle().
    if (!path.starts_with(kCdn) || req.method != "GET") return false;
    const std::string name = path.substr(kCdn.size());
    if (const auto file = cdn_files_.find(name); file != cdn_files_.end()) {
        res.status = 200;
        res.set_content(file->second, "application/octet-stream");
        return true;
    }
    if (const auto sized = size_from(name, "test/sized-")) {
        res.status = 200;
        // Answered directly, so the provider below has at least one byte to give.
        if (*sized == 0) {
            res.set_content(std::string(), "application/octet-stream");
            return true;
        }
        // The library calls this repeatedly with the offset reached and the length still wanted.
        // Pieces are capped at 64 KiB, so 100,000 bytes go out as 65,536 and then 34,464, and a
        // large file is never built whole in memory.
        res.set_content_provider(*sized, "application/octet-stream",
                                 [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::string piece(std::min<std::size_t>(length, 64 * 1024), '\0');
                                     for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = generated_byte(offset + i);
                                     return sink.write(piece.data(), piece.size());
                                 });
        return true;
    }
    if (const auto unsized = size_from(name, "test/unsized-")) {
        res.status = 200;
        const std::size_t total = *unsized;
        // Sent in chunks, so the client learns no length beforehand. The lambda is mutable because
        // it counts the bytes sent between calls; once the total is reached, a further call ends
        // the body with done(). A size of 0 ends on the first call.
        res.set_chunked_content_provider("application/octet-stream",
                                         [total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                             if (sent >= total) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::string piece(std::min<std::size_t>(total - sent, 64 * 1024), '\0');
                                             for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = generated_byte(sent + i);
                                             sent += piece.size();
                                             return sink.write(piece.data(), piece.size());
                                         });
        return true;
    }
    if (auto standin = viewer_standin(name)) {
        res.status = 200;
        res.set_content(std::move(*standin), "application/octet-stream");
        return true;
    }
    json_answer(res, 404, Ordered{{"error", "not found"}});
    return true;
}

}  // namespace thevorn_fakes
