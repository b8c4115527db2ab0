/*
 * Serves a simulated player's dinosaur in three shapes: JSON for the overlay, HTML for the web
 * site and markers for the map. A request is recorded first, then meets the fault set for its
 * path, and reaches the normal answers only if the fault has not answered it. Those answers read
 * the switches under one mutex, which the setters take as well, so a test can change them while
 * the server runs. The dinosaur is computed from the clock on each answer, so successive answers
 * can differ.
 */
#include "tracking_fake.hpp"

#include <httplib.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

// The quests as the service lists them: the platform's prime conditions, met as the world's
// dinosaur meets them.
std::vector<std::pair<std::string, bool>> quests_of(const demo_world::Dinosaur& dino) {
    std::vector<std::pair<std::string, bool>> quests;
    // Paired by index: kPrimeConditions needs a name for each entry of dino.prime, in the same
    // order.
    for (std::size_t k = 0; k < dino.prime.size(); ++k) quests.emplace_back(demo_world::kPrimeConditions[k], dino.prime[k]);
    return quests;
}

// Whole numbers with thousands commas, as the site writes them ("3,864").
std::string with_commas(double value) {
    std::string digits = std::to_string(static_cast<long long>(std::llround(value)));
    // Works from the right so that earlier insertions don't shift later positions: "1234567" gets
    // commas at 4 and then 1, giving "1,234,567". Three digits or fewer start at 0 or below and
    // stay as they are.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

void json_answer(httplib::Response& res, int status, const Ordered& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

// The handler keeps a pointer to this object, which therefore must not move or die while the
// server runs.
TrackingFake::TrackingFake()
    : LoopbackFake([this](const httplib::Request& req, httplib::Response& res) { handle(req, res); }),
      tokens_{kTrackingToken} {}

// Ends serving before the members that handle() uses are destroyed.
TrackingFake::~TrackingFake() { stop(); }

// Replaces existing values, and for the whole process, so call it before other threads read the
// environment.
void TrackingFake::export_origin() const {
    ::setenv("THEVORN_TRACKING_URL", origin().c_str(), 1);
    ::setenv("THEVORN_TRANSLATE_URL", origin().c_str(), 1);
}

void TrackingFake::add_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.push_back(token);
}

void TrackingFake::set_fault(const std::string& path, TrackingFault fault) { faults_.set(path, fault); }

void TrackingFake::clear_faults() { faults_.clear(); }

void TrackingFake::set_sign_in_redirect(bool redirect) {
    std::lock_guard lock(mutex_);
    sign_in_redirect_ = redirect;
}

void TrackingFake::set_sign_in_waits(bool waits) {
    std::lock_guard lock(mutex_);
    sign_in_waits_ = waits;
}

void TrackingFake::set_oversize_bytes(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    oversize_bytes_ = bytes;
}


// Returns true when the fault has answered, and handle() then stops. It locks mutex_ itself, so it
// must be called before handle() takes that lock: the mutex is not recursive and a second lock
// would deadlock.
bool TrackingFake::apply_fault(TrackingFault fault, const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    switch (fault) {
        case TrackingFault::None:
        case TrackingFault::Hold:  // held by the caller, then answered as usual
            return false;
        case TrackingFault::Unauthorized: json_answer(res, 401, Ordered{{"error", "unauthorized"}}); return true;
        case TrackingFault::Forbidden: json_answer(res, 403, Ordered{{"error", "forbidden"}}); return true;
        case TrackingFault::NotFound: json_answer(res, 404, Ordered{{"error", "no dinosaur"}}); return true;
        case TrackingFault::TooMany: json_answer(res, 429, Ordered{{"error", "slow down"}}); return true;
        case TrackingFault::ServerError: json_answer(res, 500, Ordered{{"error", "boom"}}); return true;
        // The status says success and only the body tells of the refusal, for clients that look at
        // the status alone.
        case TrackingFault::UnauthorizedInBody: json_answer(res, 200, Ordered{{"error", "unauthorized"}}); return true;
        case TrackingFault::HtmlForJson:
            res.status = 200;
            res.set_content("<html><body>maintenance</body></html>", "text/html");
            return true;
        case TrackingFault::CutBody:
            res.status = 200;
            // Announces 4096 bytes, sends 13 that stop in the middle of a JSON literal, and
            // returns false to break off the transfer.
            res.set_header("Content-Length", "4096");
            res.set_content_provider(4096, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write("{\"hasData\":tr", 13);
                                         return false;
                                     });
            return true;
        case TrackingFault::Oversize: {
            std::string body = R"({"pad":")";
            // The opening is 8 bytes and the closing 2, so a size of 20 gets 10 bytes of padding
            // and the body is exactly 20 long. Sizes of 10 or less get no padding; the comparison
            // keeps the unsigned subtraction from wrapping.
            body.append(oversize_bytes_ > body.size() + 2 ? oversize_bytes_ - body.size() - 2 : 0, 'x');
            body += "\"}";
            res.status = 200;
            res.set_content(std::move(body), "application/json");
            return true;
        }
        case TrackingFault::RedirectOffOrigin:
            res.status = 302;
            // The same port under another host name counts as another origin, so this server can
            // still record a client that follows the redirect.
            res.set_header("Location", "http://localhost:" + std::to_string(port()) + "/api/overlay/me");
            return true;
        case TrackingFault::EndlessBody:
            res.status = 200;
            // Never calls sink.done(), so the body goes on until a write fails, for instance
            // because the client has hung up. The block is static, so calls share it instead of
            // building it again.
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'e');
                return sink.write(block.data(), block.size());
            });
            return true;
        case TrackingFault::Redirect307OffOrigin:
            res.status = 307;
            // Keeps the full target, query included. A 307 also makes the client repeat its method
            // and body, unlike the 302 above, which points to a fixed path.
            res.set_header("Location", "http://localhost:" + std::to_string(port()) + req.target);
            return true;
        case TrackingFault::QuotaText:
            json_answer(res, 200, Ordered{{"responseStatus", 429},
                                          {"responseData", {{"translatedText", "MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR TODAY"}}}});
            return true;
    }
    return false;
}

// Reads tokens_ without locking, so the caller must hold mutex_. The prefix is tested first
// because substr(7) throws on a shorter header; "Bearer abc" leaves "abc" to look up.
bool TrackingFake::bearer_known(const httplib::Request& req) const {
    const std::string authorization = req.get_header_value("Authorization");
    return authorization.starts_with("Bearer ") &&
           std::find(tokens_.begin(), tokens_.end(), authorization.substr(7)) != tokens_.end();
}

std::string TrackingFake::me_body() const {
    const auto dino = demo_world::dinosaur_at(clock_.seconds());
    Ordered quests = Ordered::array();
    for (const auto& [name, done] : quests_of(dino)) quests.push_back(Ordered{{"name", name}, {"done", done}});
    Ordered me{{"hasData", true},
               {"steamId", demo_world::kSteamId},
               {"name", demo_world::kPlayerName},
               {"server", demo_world::kServer},
               {"online", true},
               {"species", dino.species},
               {"female", dino.female},
               {"growth", dino.growth},
               {"health", dino.health * dino.max_health},
               {"maxHealth", dino.max_health},
               {"hunger", dino.hunger * dino.max_hunger},
               {"maxHunger", dino.max_hunger},
               {"thirst", dino.thirst * dino.max_thirst},
               {"maxThirst", dino.max_thirst},
               {"stamina", dino.stamina * dino.max_stamina},
               {"maxStamina", dino.max_stamina},
               {"nutrition", {{"carb", dino.carb}, {"protein", dino.protein}, {"lipid", dino.lipid}}},
               // The API's x is the game's Y, its y the game's X; the heading is yaw + 90.
               {"position", {{"x", dino.game_y}, {"y", dino.game_x}, {"z", dino.z}, {"yaw", dino.heading_deg - 90.0}}},
               {"prime", {{"eligible", false}, {"elder", false}, {"quests", quests}}}};
    return me.dump();
}

std::string TrackingFake::cookie_value() {
    // {"steamId":"76561198000000001"} in URL-safe base64.
    return "hdr.eyJzdGVhbUlkIjoiNzY1NjExOTgwMDAwMDAwMDEifQ.sig";
}

void TrackingFake::set_build_id(std::string id) {
    std::lock_guard lock(mutex_);
    build_id_ = std::move(id);
}

void TrackingFake::set_map_disabled(bool disabled) {
    std::lock_guard lock(mutex_);
    map_disabled_ = disabled;
}

void TrackingFake::set_markers_off(bool off) {
    std::lock_guard lock(mutex_);
    markers_off_ = off;
}

// Renders the same dinosaur as me_body(), but as text to be scraped: stats read "current / max"
// and growth is a whole percentage. Only the icon class tells a finished quest from an open one.
std::string TrackingFake::site_page() const {
    const auto dino = demo_world::dinosaur_at(clock_.seconds());
    std::string quests;
    for (const auto& [name, done] : quests_of(dino)) {
        quests += std::string("<li><svg class=\"lucide ") + (done ? "lucide-check" : "lucide-circle") + "\"></svg>" + name + "</li>";
    }
    // A fraction of 0.5 with a maximum of 3864 reads "1,932 / 3,864".
    const auto stat = [](const char* label, double fraction, double max) {
        return std::string("<div><span>") + label + "</span><span class=\"font-medium\">" + with_commas(fraction * max) +
               " / " + with_commas(max) + "</span></div>";
    };
    return std::string("<!doctype html><html><body><nav><a href=\"/api/player/logout\">Sign out</a></nav><h1>") + dino.species +
           "</h1><span>Online</span>"
           "<div><span>Growth</span><span class=\"font-medium\">" + std::to_string(std::lround(dino.growth * 100.0)) + "%</span></div>" +
           stat("Health", dino.health, dino.max_health) + stat("Hunger", dino.hunger, dino.max_hunger) +
           stat("Thirst", dino.thirst, dino.max_thirst) + "<section><h2>Prime progress</h2><ul>" + quests +
           "</ul></section></body></html>";
}

void TrackingFake::handle(const httplib::Request& req, httplib::Response& res) {
    // Recorded before anything can delay or refuse it, so a test can wait for a request to arrive
    // while its answer is still held.
    const auto ticket = record(req);
    const TrackingFault fault = faults_.at(req.path);
    // Waits before mutex_ is taken; otherwise one held request would block the setters and the
    // other requests.
    if (fault == TrackingFault::Hold) hold(ticket);
    if (apply_fault(fault, req, res)) return;
    // Held until the answer is built: handle_content(), bearer_known() and me_body() rely on it
    // and do not lock for themselves.
    std::unique_lock lock(mutex_);
    if (handle_content(req, res)) return;
    if (req.path == "/api/overlay/me") {
        if (!bearer_known(req)) {
            json_answer(res, 401, Ordered{{"error", "unauthorized"}});
            return;
        }
        res.status = 200;
        res.set_content(me_body(), "application/json; charset=utf-8");
        return;
    }
    if (req.path == "/api/overlay/auth/steam") {
        const std::string callback = std::string("vorn-overlay://auth?token=") + kTrackingToken + "&sid=" + kTrackingSteamId;
        // The same callback link goes out either as a redirect or inside a page, so both ways of
        // finishing the sign-in carry the same token.
        if (sign_in_redirect_) {
            res.status = 302;
            res.set_header("Location", callback);
            return;
        }
        res.status = 200;
        res.set_content("<!doctype html><html><head><title>Steam sign-in</title></head><body>"
                        "<h1>Sign in through Steam</h1><a id=\"continue\" href=\"" + callback +
                            "\">Continue to the overlay</a>" +
                            (sign_in_waits_ ? std::string()
                                            : std::string("<script>setTimeout(function(){location.href="
                                                          "document.getElementById('continue').href;},300);</script>")) +
                            "</body></html>",
                        "text/html; charset=utf-8");
        return;
    }
    // The site's pages answer under the player's "/p/{id}" address as well.
    std::string site_path = req.path;
    const std::string player_prefix = std::string("/p/") + kTrackingPlayerId;
    // "/p/pl42/me" becomes "/me" and "/p/pl42/" becomes "/". The added slash keeps a longer id
    // such as "pl421" from matching; "/p/pl42" without a slash is left alone and ends in the 404
    // below.
    if (site_path.starts_with(player_prefix + "/")) site_path = site_path.substr(player_prefix.size());
    // Searched as a substring, because the header may carry other cookies before or after this
    // one.
    const bool has_cookie = req.get_header_value("Cookie").find(std::string(kTrackingCookieName) + "=" + cookie_value()) !=
                            std::string::npos;
    if (site_path == "/" || site_path.empty()) {
        // The site's front page as the sign-in window first shows it.
        res.status = 200;
        res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>VornPilot</title><style>"
                        "body{font-family:sans-serif;background:#14171c;color:#e8e8e8;text-align:center;padding-top:80px}"
                        "a.steam{position:absolute;left:60px;top:260px;width:400px;height:56px;line-height:56px;"
                        "background:#1b2838;color:#fff;border-radius:6px;text-decoration:none;border:1px solid #66c0f4}"
                        "</style></head><body>"
                        "<h1>VornPilot</h1><p>Sigue a tu dinosaurio en el mapa.</p>"
                        "<a class=\"steam\" id=\"sign-in\" href=\"/login\">Iniciar sesión con Steam</a>"
                        "</body></html>",
                        "text/html; charset=utf-8");
        return;
    }
    if (site_path == "/login") {
        res.status = 200;
        // Signing in asks for nothing: any request gets the cookie. "Path=/" makes the browser
        // send it to the pages and to the markers endpoint alike.
        res.set_header("Set-Cookie", std::string(kTrackingCookieName) + "=" + cookie_value() + "; Path=/; HttpOnly");
        res.set_content("<html><body><p>Signed in.</p><a href=\"/api/player/logout\">Sign out</a></body></html>",
                        "text/html; charset=utf-8");
        return;
    }
    if (site_path == "/me") {
        res.status = 200;
        // A signed-out visitor also gets 200, so only the page's content shows that the session is
        // missing.
        if (!has_cookie) {
            res.set_content("<html><body><h1>Sign in</h1><a href=\"/login\">Sign in through Steam</a></body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        res.set_content(site_page(), "text/html; charset=utf-8");
        return;
    }
    if (site_path == "/map") {
        res.status = 200;
        if (map_disabled_) {
            res.set_content("<html><body><p>The live Map Is Disabled on this server.</p></body></html>", "text/html");
            return;
        }
        // The marker's place and rotation are fixed text and don't follow the walk; the markers
        // endpoint gives the moving position. No cookie is needed here.
        res.set_content("<html><body><svg viewBox=\"0 0 1000 1000\"><g><g class=\"marker\">"
                        "<polygon points=\"0,-8 6,8 -6,8\" transform=\"translate(512.5, 430) rotate(270)\"></polygon>"
                        "<text>You</text></g></g></svg></body></html>",
                        "text/html; charset=utf-8");
        return;
    }
    if (site_path == "/api/version") {
        json_answer(res, 200, Ordered{{"buildId", build_id_}});
        return;
    }
    // Compared with the full path, since the player id sits behind "/api" here and the prefix
    // removal above doesn't apply.
    if (req.path == std::string("/api/p/") + kTrackingPlayerId + "/map/markers") {
        // The three causes give the same 200 answer, so a client can't tell a missing cookie from
        // a disabled map.
        if (markers_off_ || map_disabled_ || !has_cookie) {
            json_answer(res, 200, Ordered{{"ok", false}});
            return;
        }
        const auto dino = demo_world::dinosaur_at(clock_.seconds());
        // Another player's marker comes first, so a client has to pick its own by steamId and not
        // by position in the list. The axes are swapped and the yaw shifted as in me_body().
        json_answer(res, 200,
                    Ordered{{"ok", true},
                            {"markers", Ordered::array({Ordered{{"steamId", "other"}, {"label", "Friend"}, {"x", 1.0}, {"y", 2.0}},
                                                        Ordered{{"steamId", kTrackingSteamId},
                                                                {"label", "You"},
                                                                {"x", dino.game_y},
                                                                {"y", dino.game_x},
                                                                {"yaw", dino.heading_deg - 90.0}}})}});
        return;
    }
    if (req.path == "/get") {
        // Marks the text instead of translating it: "hello" comes back as "[vi] hello", which lets
        // a test see that the answer passed through here.
        const std::string text = req.get_param_value("q");
        json_answer(res, 200, Ordered{{"responseStatus", 200}, {"responseData", {{"translatedText", "[vi] " + text}}}});
        return;
    }
    json_answer(res, 404, Ordered{{"error", "not found"}});
}

}  // namespace thevorn_fakes
