/*
 * Answers the live dinosaur, activity feed and assistant chat paths with JSON built on the spot
 * from the demo world. A request enters through serve, which reads the clock once and passes that
 * moment on, so a dinosaur or feed answer describes a single instant. Answers depend on the mode,
 * the clock and the optional fixed notice count; serving a request changes none of the class's own
 * settings, and the feed position comes from the client's "after" value.
 */
#include "platform_fake_live.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

struct FeedNotice {
    const char* category;
    const char* icon;
    const char* text;
};

// The feed walks this table in a circle: notice 1 takes the first entry, notice 5 the first again.
// Adding or reordering entries changes the text behind existing notice numbers.
constexpr FeedNotice kFeedNotices[] = {
    {"clan", "clan", "Kaida se unió a tu manada"},
    {"economy", "quest", "Nueva recompensa en el tablón: 150 monedas"},
    {"territory", "clan", "Tu clan ganó la zona Paso del Río"},
    {"event", "event", "Evento de migración en 15 min"},
};

// A missing key and an empty value both come back as an empty string.
std::string param(const std::multimap<std::string, std::string>& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::pair<double, double> PlatformLiveFake::walk_position(double seconds) {
    const auto dino = demo_world::dinosaur_at(seconds);
    return {dino.game_x, dino.game_y};
}

std::string PlatformLiveFake::live_dino(bool fast, double seconds) const {
    // Settled before the world is read: "dinosaur" is present but null, and "online" stays true.
    if (mode_ == LiveDinoMode::OutOfGame) {
        return Ordered{{"online", true}, {"inGame", false}, {"hasLiveDino", false}, {"dinosaur", nullptr},
                       {"message", "No estás en el servidor"}}
            .dump();
    }
    const auto world = demo_world::dinosaur_at(seconds);
    // The maxima grow with the dinosaur, so the fast answer carries them with the growth; it
    // leaves out what changes slowly (class, gender, mutations, nutrients, prime conditions).
    Ordered dino{{"species", world.species}, {"growth", world.growth},   {"health", world.health},
                 {"stamina", world.stamina}, {"hunger", world.hunger},   {"thirst", world.thirst},
                 {"blood", world.blood},     {"isPrime", false},         {"maxHealth", world.max_health},
                 {"maxStamina", world.max_stamina}, {"maxHunger", world.max_hunger}, {"maxThirst", world.max_thirst}};
    // The game's yaw is the heading less 90 degrees.
    if (mode_ == LiveDinoMode::Walking) {
        // The axes swap here: "x" carries game_y and "y" carries game_x, whereas "lat" and "long"
        // below keep game_x first. The yaw is not wrapped, so heading 0 goes out as -90.
        dino["location"] = {{"x", world.game_y}, {"y", world.game_x}, {"z", world.z}, {"yaw", world.heading_deg - 90.0}};
    }
    if (!fast) {
        dino["classPath"] = world.class_path;
        dino["gender"] = world.female ? "Female" : "Male";
        dino["mutations"] = Ordered::array();
        dino["nutrients"] = {{"carbValue", world.carb}, {"proteinValue", world.protein}, {"lipidValue", world.lipid}};
        Ordered prime = Ordered::object();
        // Keys count from 1: prime[0] becomes "cond1".
        for (std::size_t k = 0; k < world.prime.size(); ++k) prime["cond" + std::to_string(k + 1)] = world.prime[k];
        dino["primeData"] = prime;
    }
    Ordered answer{{"online", true}, {"inGame", true}, {"hasLiveDino", true}, {"name", demo_world::kPlayerName}};
    // Idle leaves out the position both here and inside the dinosaur, while its stats still go
    // out.
    if (mode_ == LiveDinoMode::Walking) {
        answer["lat"] = world.game_x;
        answer["long"] = world.game_y;
        answer["alt"] = world.z;
    }
    answer["source"] = fast ? "fast" : "full";
    answer["dinosaur"] = dino;
    return answer.dump();
}

std::string PlatformLiveFake::feed(std::uint64_t after, double seconds) const {
    // At 45 s this gives 1 + 2 = 3 notices; a negative clock counts as 0 and gives one. A fixed
    // count replaces the result entirely.
    const std::uint64_t made = fixed_feed_events_.value_or(1 + static_cast<std::uint64_t>(std::max(0.0, seconds) / 20.0));
    // Notice n was made 20 (n - 1) s into the world; its time is that moment on the wall clock.
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Ordered events = Ordered::array();
    // Only notices newer than the cursor go out: with 3 made and "after" 1, notices 2 and 3. A
    // client already at the cursor gets an empty list and the same cursor back.
    for (std::uint64_t n = after + 1; n <= made; ++n) {
        // At 45 s notice 2 is 25 s old and notice 3 is 5 s old. With a fixed count, notices can be
        // ahead of the clock; their age is held at 0, so they are stamped with the current time.
        const double age_s = std::max(0.0, seconds - 20.0 * static_cast<double>(n - 1));
        const FeedNotice& notice = kFeedNotices[(n - 1) % std::size(kFeedNotices)];
        events.push_back({{"id", "pf-" + std::to_string(n)},
                          {"ts", now_ms - static_cast<long long>(age_s * 1000.0)},
                          {"category", notice.category},
                          {"severity", "info"},
                          {"icon", notice.icon},
                          {"text", notice.text}});
    }
    return Ordered{{"cursor", made}, {"serverTime", 1700 + static_cast<std::uint64_t>(seconds)}, {"events", events}}.dump();
}

// An empty result means either a member path without sign-in or a path and method not handled
// here; the caller has to tell the two apart.
std::optional<LiveStreamAnswer> PlatformLiveFake::serve(const std::string& method, const std::string& path,
                                                        const std::multimap<std::string, std::string>& params,
                                                        const std::string& body, bool signed_in) {
    const double seconds = clock_.seconds();
    const bool me = path.starts_with("/api/me/");
    if (me && !signed_in) return std::nullopt;
    if (method == "GET" && path == "/api/me/live-dino") return LiveStreamAnswer{200, live_dino(param(params, "fast") == "1", seconds)};
    if (method == "GET" && path == "/api/me/feed") {
        // A missing or non-numeric "after" reads as 0, which returns the feed from notice 1.
        return LiveStreamAnswer{200, feed(std::strtoull(param(params, "after").c_str(), nullptr, 10), seconds)};
    }
    if (method == "POST" && (path == "/api/me/corv/chat" || path == "/api/public/corv/chat")) {
        // Parsing without exceptions turns a malformed body into a discarded value, which is not
        // an object, so the message becomes empty and the scripted answer still goes out.
        const auto request = Ordered::parse(body, nullptr, false);
        const std::string message =
            request.is_object() && request.contains("message") && request["message"].is_string() ? request["message"].get<std::string>() : "";
        std::string lines;
        lines += Ordered{{"type", "token"}, {"value", "Hola, soy Corv. "}}.dump() + "\n";
        // This line ends in CRLF, a blank line follows, and the closing "done" line has no line
        // end, so a reader must accept both endings, skip blanks and process what remains when the
        // body ends.
        lines += Ordered{{"type", "token"}, {"value", me ? "Te leo desde tu cuenta: " : "Te leo como invitado: "}}.dump() + "\r\n";
        lines += "\n";
        lines += Ordered{{"type", "token"}, {"value", message}}.dump() + "\n";
        lines += Ordered{{"type", "done"}, {"threadId", me ? "th-member" : "th-guest"}, {"actions", Ordered::array({Ordered{{"kind", "open"}, {"tab", "dino"}}})}}.dump();
        return LiveStreamAnswer{200, lines, "application/x-ndjson"};
    }
    return std::nullopt;
}

}  // namespace thevorn_fakes
