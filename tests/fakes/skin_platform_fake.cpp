/*
 * Answers the skin requests of a pretend platform out of a handful of JSON members. The caller
 * asks `handles` whether a path belongs here and then passes the request to `serve`, which parses
 * the body, walks a chain of path and method tests and returns a status with a JSON body. Applying
 * a skin goes through `record_applied`, which writes the history and starts the cooldown that
 * `remaining_ms` measures for later requests. Time comes from the injected clock, so a test can
 * move a cooldown along without waiting. One counter, `serial_`, feeds the history ids, preset ids
 * and share codes.
 */
#include "skin_platform_fake.hpp"

#include <algorithm>
#include <array>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

std::chrono::milliseconds system_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
}

SkinAnswer error(const char* code, int status = 400) { return {status, Ordered{{"error", code}}}; }

// The `false` turns off parse exceptions, so malformed text comes back as a discarded value. That,
// an empty body and valid JSON that is not an object (such as `[1]`) all become `{}`, which lets
// the handlers look keys up without checking the type again.
Ordered parse(const std::string& body) {
    auto value = Ordered::parse(body, nullptr, false);
    return value.is_discarded() || !value.is_object() ? Ordered::object() : value;
}

// Missing, non-string and empty values all come out as "", so one `empty()` test covers the three.
// `contains` has to come first, because indexing a const JSON object with an absent key is
// undefined.
std::string text_of(const Ordered& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

// A null `look` leaves the key out altogether instead of sending null. The ordered JSON type keeps
// keys in the order they are added here.
Ordered design(const char* id, const char* label, const char* look, std::array<const char*, 3> swatch, bool can_apply,
               const char* kind) {
    Ordered d{{"id", id}, {"label", label}, {"kind", kind}, {"canApply", can_apply}};
    if (look) d["look"] = look;
    d["swatch"] = Ordered::array({swatch[0], swatch[1], swatch[2]});
    return d;
}

Ordered catalog() {
    Ordered glitch = Ordered::array({
        design("glitch_static", "Estática", "Glitch", {"#35e9ff", "#101010", "#f442ff"}, true, "glitch"),
        design("glitch_void", "Vacío", "Glitch", {"#050505", "#3a3a3a", "#8a8aff"}, true, "glitch"),
    });
    // Built by hand because an announced entry has no `kind` or `swatch`, which `design` would
    // add.
    glitch.push_back(Ordered{{"id", "glitch_soon"}, {"label", "Fantasma"}, {"soon", true}, {"canApply", false}});
    Ordered entomb = Ordered::array({design("entomb_ash", "Ceniza de tumba", "Entomb", {"#3a3736", "#b8b3b0", "#6f6b6a"}, true, "entomb")});
    Ordered donation = Ordered::array({
        design("donation_prism_wraith", "Prism Wraith", "Prisma", {"#f442ff", "#35e9ff", "#f8d86a"}, true, "donation"),
        design("donation_glitchfire", "Glitchfire", nullptr, {"#ff5a20", "#ffd040", "#a01c28"}, true, "donation"),
        design("donation_neon_abyss", "Neon Abyss", "Abismo", {"#1af0c8", "#101030", "#ff30a0"}, true, "donation"),
    });
    return Ordered{{"glitch", glitch}, {"entomb", entomb}, {"donation", donation}};
}

}  // namespace

// An empty `now` falls back to the wall clock; calling an empty `std::function` would throw at the
// first time lookup.
SkinPlatformFake::SkinPlatformFake(Clock now) : now_(now ? std::move(now) : Clock(system_now)) {}

// The trailing slash in the prefix keeps out neighbours such as "/api/me/skins", while any suffix
// below it is accepted and left for `serve` to judge.
bool SkinPlatformFake::handles(const std::string& path) {
    return path == "/api/me/skin" || path.starts_with("/api/me/skin/") || path == "/api/public/skin-share";
}

// Clamped at zero once the cooldown has passed. With the end at 65000 and the clock at 50000 it
// gives 15000; at 70000 it gives 0, not -5000.
std::int64_t SkinPlatformFake::remaining_ms() const {
    return std::max<std::int64_t>(0, (cooldown_until_ - now_()).count());
}

SkinAnswer SkinPlatformFake::overview() const {
    Ordered creatures = Ordered::array();
    for (const char* s : {"Tyrannosaurus", "Stegosaurus", "Deinosuchus", "Troodon", "Velociraptor"}) {
        std::string key = s;
        // The cast to `unsigned char` matters because `tolower` is undefined for negative `char`
        // values.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        creatures.push_back(Ordered{{"species", key}, {"speciesLabel", s}});
    }
    return {200, Ordered{{"liveSpecies", "Tyrannosaurus"},
                         {"species", "Tyrannosaurus"},
                         {"hasLiveDino", true},
                         {"applied", applied_.is_null() ? Ordered() : applied_},
                         {"draft", draft_.is_null() ? Ordered() : draft_},
                         {"cooldown", {{"minutes", cooldown_minutes_}, {"remainingMs", remaining_ms()}}},
                         {"lineage", {{"creatures", creatures}, {"catalog", catalog()}}},
                         {"entomb", {{"active", true}, {"stacks", 2}, {"species", "tyrannosaurus"}}},
                         {"presets", presets_}}};
}

// Newest entries go first, so trimming the last one drops the oldest and keeps 20 at most. The
// cooldown end is fixed here: one minute applied at 5000 ends at 65000, and a later
// `set_cooldown_minutes` affects only the next apply.
void SkinPlatformFake::record_applied(Ordered entry) {
    entry["id"] = "h" + std::to_string(++serial_);
    entry["appliedAt"] = now_().count();
    history_.insert(history_.begin(), std::move(entry));
    if (history_.size() > 20) history_.erase(history_.end() - 1);
    cooldown_until_ = now_() + std::chrono::minutes(cooldown_minutes_);
}

// Deterministic: the same serial gives the same code. Each character takes the low five bits of
// the product, so serial 1, whose product ends in hex 15 (21), starts with 'X'. The multiplier is
// odd, so the 40 bits used differ between serials until 2^40 of them have passed. The alphabet
// must keep 32 characters to match the modulus.
std::string SkinPlatformFake::fresh_code() {
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::uint64_t x = 0x9e3779b97f4a7c15ULL * (++serial_);
    std::string code;
    for (int i = 0; i < 8; ++i) {
        code.push_back(kAlphabet[x % 32]);
        x /= 32;
    }
    return code;
}

SkinAnswer SkinPlatformFake::serve(const std::string& method, const std::string& path, const std::string& code,
                                   const std::string& raw) {
    const Ordered body = parse(raw);
    if (path == "/api/me/skin" && method == "GET") return overview();
    if (path == "/api/me/skin/draft" && method == "POST") {
        if (!body.contains("skin") || !body["skin"].is_object()) return error("EMPTY_SKIN");
        draft_ = body["skin"];
        return {200, Ordered{{"ok", true}}};
    }
    if (path == "/api/me/skin/apply" && method == "POST") {
        // Checked before the body, so a request without a skin also gets 429 while the cooldown
        // runs.
        if (remaining_ms() > 0) return error("SKIN_COOLDOWN", 429);
        if (!body.contains("skin") || !body["skin"].is_object()) return error("EMPTY_SKIN");
        applied_ = body["skin"];
        draft_ = nullptr;
        // Must follow the assignment to `applied_`, since the entry copies the skin from there.
        record_applied(Ordered{{"source", "editor"}, {"species", "tyrannosaurus"}, {"skin", applied_}});
        return {200, Ordered{{"ok", true}, {"appliedLive", true}}};
    }
    // History and a running cooldown are left alone, so a reset does not allow an earlier apply.
    if (path == "/api/me/skin/reset" && method == "POST") {
        applied_ = nullptr;
        draft_ = nullptr;
        return {200, Ordered{{"ok", true}}};
    }
    if (path == "/api/me/skin/apply-catalog" && method == "POST") {
        if (remaining_ms() > 0) return error("SKIN_COOLDOWN", 429);
        const std::string id = text_of(body, "catalogId");
        for (const auto& [kind, list] : catalog().items()) {
            for (const auto& d : list) {
                if (d["id"] != id) continue;
                if (!d.value("canApply", false)) return error("NOT_AVAILABLE", 403);
                record_applied(Ordered{{"source", "catalog"}, {"kind", kind}, {"catalogId", id}, {"label", d["label"]},
                                       {"species", text_of(body, "species")}});
                return {200, Ordered{{"ok", true}, {"appliedLive", true}}};
            }
        }
        return error("NOT_FOUND", 404);
    }
    if (path == "/api/me/skin/presets" && method == "GET") return {200, Ordered{{"presets", presets_}, {"max", preset_limit_}}};
    if (path == "/api/me/skin/presets" && method == "POST") {
        // Passing this test also proves that "name" exists and is a string, which the direct
        // `body["name"]` below relies on.
        if (text_of(body, "name").empty()) return error("MISSING_NAME");
        if (presets_.size() >= preset_limit_) return {400, Ordered{{"error", "PRESET_LIMIT"}, {"message", "limit reached"}}};
        presets_.push_back(Ordered{{"id", "p" + std::to_string(++serial_)}, {"name", body["name"]},
                                   {"species", text_of(body, "species")}, {"skin", body.value("skin", Ordered::object())}});
        return {200, Ordered{{"presets", presets_}, {"max", preset_limit_}}};
    }
    if (path == "/api/me/skin/presets/delete" && method == "POST") {
        const std::string id = text_of(body, "id");
        // An unknown id removes nothing and still answers 200 with the current list.
        presets_.erase(std::remove_if(presets_.begin(), presets_.end(), [&](const Ordered& p) { return p["id"] == id; }),
                       presets_.end());
        return {200, Ordered{{"presets", presets_}, {"max", preset_limit_}}};
    }
    if (path == "/api/me/skin/shares" && method == "GET") return {200, Ordered{{"shares", shares_}, {"max", 50}}};
    if (path == "/api/me/skin/share" && method == "POST") {
        if (text_of(body, "name").empty()) return error("MISSING_NAME");
        // The same 50 is reported as "max" by the shares listing; change both together.
        if (shares_.size() >= 50) return error("SHARE_LIMIT");
        const std::string fresh = fresh_code();
        shares_.push_back(Ordered{{"code", fresh}, {"name", body["name"]}, {"species", text_of(body, "species")},
                                  {"views", 0}, {"createdAt", now_().count()},
                                  {"skin", body.value("skin", Ordered::object())}});
        return {200, Ordered{{"code", fresh}, {"shares", shares_}}};
    }
    if (path == "/api/me/skin/share/delete" && method == "POST") {
        const std::string gone = text_of(body, "code");
        shares_.erase(std::remove_if(shares_.begin(), shares_.end(), [&](const Ordered& s) { return s["code"] == gone; }),
                      shares_.end());
        return {200, Ordered{{"shares", shares_}}};
    }
    if (path == "/api/me/skin/history" && method == "GET") return {200, Ordered{{"history", history_}, {"max", 20}}};
    if (path == "/api/public/skin-share" && method == "GET") {
        // Iterates by mutable reference so that the raised view count stays in `shares_` and shows
        // in the owner's next listing. The public answer carries only name, species and skin.
        for (auto& s : shares_) {
            if (s["code"] != code) continue;
            s["views"] = s["views"].get<int>() + 1;
            return {200, Ordered{{"name", s["name"]}, {"species", s["species"]}, {"skin", s["skin"]}}};
        }
        return error("NOT_FOUND", 404);
    }
    // Reached by a known path with the wrong method and also by an unknown path under the skin
    // prefix, so both get 405.
    return error("METHOD_NOT_ALLOWED", 405);
}

}  // namespace thevorn_fakes
