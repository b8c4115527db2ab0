#include "platform_fake_live.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

// Beside the first point of the demo walk (game centimetres).
constexpr double kCentreLat = 279339.977;
constexpr double kCentreLong = -347407.075;
constexpr double kRadius = 25000.0;
constexpr double kLapSeconds = 120.0;

constexpr const char* kFeedTexts[] = {
    "Kaida se unió a tu manada",
    "Nueva recompensa en el tablón: 150 monedas",
    "Tu clan ganó la zona Paso del Río",
    "Evento de migración en 15 min",
};

std::string param(const std::multimap<std::string, std::string>& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::pair<double, double> PlatformLiveFake::walk_position(double seconds) {
    const double angle = 2.0 * std::numbers::pi * seconds / kLapSeconds;
    return {kCentreLat + kRadius * std::cos(angle), kCentreLong + kRadius * std::sin(angle)};
}

std::string PlatformLiveFake::live_dino(bool fast, double seconds) const {
    if (mode_ == LiveDinoMode::OutOfGame) {
        return Ordered{{"online", true}, {"inGame", false}, {"hasLiveDino", false}, {"dinosaur", nullptr},
                       {"message", "No estás en el servidor"}}
            .dump();
    }
    // 40 % at start, +0.5 % a second: 45 % after 10 s, 70 % after 60 s, 87 % after 94 s.
    const double growth = std::min(1.0, 0.40 + 0.005 * seconds);
    const auto [lat, lon] = walk_position(seconds);
    // Moving along the circle: the direction of travel, as the game's yaw (heading - 90).
    const double heading = std::fmod(360.0 + std::atan2(std::cos(2.0 * std::numbers::pi * seconds / kLapSeconds),
                                                        -std::sin(2.0 * std::numbers::pi * seconds / kLapSeconds)) *
                                                  180.0 / std::numbers::pi,
                                     360.0);
    Ordered dino{{"species", "Tyrannosaurus"}, {"growth", growth}, {"health", 0.92}, {"stamina", 0.75},
                 {"hunger", 0.6},              {"thirst", 0.55},   {"blood", 0.97}, {"isPrime", false}};
    if (mode_ == LiveDinoMode::Walking) dino["location"] = {{"x", lon}, {"y", lat}, {"z", 1200.0}, {"yaw", heading - 90.0}};
    if (!fast) {
        dino["classPath"] = "BP_Tyrannosaurus_C";
        dino["gender"] = "Female";
        dino["mutations"] = Ordered::array();
        dino["nutrients"] = {{"carbValue", 0.4}, {"proteinValue", 0.8}, {"lipidValue", 0.5}};
        dino["maxHealth"] = 4200;
        dino["maxStamina"] = 100;
        dino["maxHunger"] = 300;
        dino["maxThirst"] = 200;
        Ordered prime = Ordered::object();
        // One more condition met every 15 s.
        for (int k = 1; k <= 10; ++k) prime["cond" + std::to_string(k)] = seconds >= 15.0 * k;
        dino["primeData"] = prime;
    }
    Ordered answer{{"online", true}, {"inGame", true}, {"hasLiveDino", true}, {"name", "Rastreadora"}};
    if (mode_ == LiveDinoMode::Walking) {
        answer["lat"] = lat;
        answer["long"] = lon;
        answer["alt"] = 1200.0;
    }
    answer["source"] = fast ? "fast" : "full";
    answer["dinosaur"] = dino;
    return answer.dump();
}

std::string PlatformLiveFake::feed(std::uint64_t after, double seconds) const {
    const std::uint64_t made = fixed_feed_events_.value_or(1 + static_cast<std::uint64_t>(seconds / 20.0));
    Ordered events = Ordered::array();
    for (std::uint64_t n = after + 1; n <= made; ++n) {
        events.push_back({{"id", "pf-" + std::to_string(n)}, {"category", "platform"}, {"severity", "info"},
                          {"icon", "event"}, {"text", kFeedTexts[(n - 1) % std::size(kFeedTexts)]}});
    }
    return Ordered{{"cursor", made}, {"serverTime", 1700 + static_cast<std::uint64_t>(seconds)}, {"events", events}}.dump();
}

std::optional<LiveStreamAnswer> PlatformLiveFake::serve(const std::string& method, const std::string& path,
                                                        const std::multimap<std::string, std::string>& params,
                                                        const std::string& body,
                                                        std::chrono::steady_clock::duration since_start,
                                                        bool signed_in) {
    const double seconds =
        fixed_seconds_.value_or(std::chrono::duration_cast<std::chrono::duration<double>>(since_start).count());
    const bool me = path.starts_with("/api/me/");
    if (me && !signed_in) return std::nullopt;
    if (method == "GET" && path == "/api/me/live-dino") return LiveStreamAnswer{200, live_dino(param(params, "fast") == "1", seconds)};
    if (method == "GET" && path == "/api/me/feed") {
        return LiveStreamAnswer{200, feed(std::strtoull(param(params, "after").c_str(), nullptr, 10), seconds)};
    }
    if (method == "POST" && (path == "/api/me/corv/chat" || path == "/api/public/corv/chat")) {
        const auto request = Ordered::parse(body, nullptr, false);
        const std::string message =
            request.is_object() && request.contains("message") && request["message"].is_string() ? request["message"].get<std::string>() : "";
        std::string lines;
        lines += Ordered{{"type", "token"}, {"value", "Hola, soy Corv. "}}.dump() + "\n";
        lines += Ordered{{"type", "token"}, {"value", me ? "Te leo desde tu cuenta: " : "Te leo como invitado: "}}.dump() + "\r\n";
        lines += "\n";
        lines += Ordered{{"type", "token"}, {"value", message}}.dump() + "\n";
        lines += Ordered{{"type", "done"}, {"threadId", me ? "th-member" : "th-guest"}, {"actions", Ordered::array({Ordered{{"kind", "open"}, {"tab", "dino"}}})}}.dump();
        return LiveStreamAnswer{200, lines, "application/x-ndjson"};
    }
    return std::nullopt;
}

}  // namespace thevorn_fakes
