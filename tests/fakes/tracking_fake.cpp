#include "tracking_fake.hpp"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

constexpr double kPi = 3.14159265358979323846;

// The walk starts on the Gateway map where the demo replay begins (game X, Y in centimetres;
// the API's x is the game's Y and its y the game's X).
constexpr double kStartGameX = 297950.0;
constexpr double kStartGameY = -349044.0;
constexpr double kStepCm = 1800.0;

// Quest texts the client knows (phrases, templates) and one it must send to the translator.
const char* const kQuests[] = {
    "Visit 2 Migration zones",          // template
    "Visit 3 Patrol zones",             // template
    "Get perfect diet (1% of each)",    // phrase
    "Visit a Sanctuary as a juvenile",  // phrase
    "Never get Muscle spasms",          // phrase
    "Howl at the twin moons of Ostrel", // for the translator
};

void json_answer(httplib::Response& res, int status, const Ordered& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

std::string TrackingRequest::header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

TrackingFake::TrackingFake() : server_(std::make_unique<httplib::Server>()), tokens_{kTrackingToken} {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(R"(/.*)", handler);
    server_->Post(R"(/.*)", handler);
}

TrackingFake::~TrackingFake() { stop(); }

bool TrackingFake::start(int port) {
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) return false;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, finished] {
        server_->listen_after_bind();
        finished->store(true);
    });
    while (!server_->is_running() && !finished->load()) std::this_thread::yield();
    return !finished->load();
}

void TrackingFake::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++release_generation_;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string TrackingFake::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TrackingFake::export_origin() const {
    ::setenv("THEVORN_TRACKING_URL", origin().c_str(), 1);
    ::setenv("THEVORN_TRANSLATE_URL", origin().c_str(), 1);
}

void TrackingFake::add_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.push_back(token);
}

void TrackingFake::set_fault(const std::string& path, TrackingFault fault) {
    std::lock_guard lock(mutex_);
    faults_[path] = fault;
}

void TrackingFake::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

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

void TrackingFake::release_all() {
    {
        std::lock_guard lock(mutex_);
        ++release_generation_;
    }
    changed_.notify_all();
}

std::uint64_t TrackingFake::steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

std::vector<TrackingRequest> TrackingFake::requests() const { return log_.all(); }
std::size_t TrackingFake::request_count(const std::string& path) const { return log_.count(path); }
void TrackingFake::clear_requests() { log_.clear(); }
bool TrackingFake::wait_for_requests(const std::string& path, std::size_t count, std::chrono::milliseconds wait) const {
    return log_.wait_for(path, count, wait);
}

bool TrackingFake::apply_fault(TrackingFault fault, httplib::Response& res, std::unique_lock<std::mutex>& lock) {
    switch (fault) {
        case TrackingFault::None: return false;
        case TrackingFault::Unauthorized: json_answer(res, 401, Ordered{{"error", "unauthorized"}}); return true;
        case TrackingFault::Forbidden: json_answer(res, 403, Ordered{{"error", "forbidden"}}); return true;
        case TrackingFault::NotFound: json_answer(res, 404, Ordered{{"error", "no dinosaur"}}); return true;
        case TrackingFault::TooMany: json_answer(res, 429, Ordered{{"error", "slow down"}}); return true;
        case TrackingFault::ServerError: json_answer(res, 500, Ordered{{"error", "boom"}}); return true;
        case TrackingFault::UnauthorizedInBody: json_answer(res, 200, Ordered{{"error", "unauthorized"}}); return true;
        case TrackingFault::HtmlForJson:
            res.status = 200;
            res.set_content("<html><body>maintenance</body></html>", "text/html");
            return true;
        case TrackingFault::Hold: {
            const auto generation = release_generation_;
            changed_.wait(lock, [&] { return release_generation_ != generation || stopping_; });
            return false;
        }
        case TrackingFault::CutBody:
            res.status = 200;
            res.set_header("Content-Length", "4096");
            res.set_content_provider(4096, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write("{\"hasData\":tr", 13);
                                         return false;
                                     });
            return true;
        case TrackingFault::Oversize: {
            std::string body = R"({"pad":")";
            body.append(oversize_bytes_ > body.size() + 2 ? oversize_bytes_ - body.size() - 2 : 0, 'x');
            body += "\"}";
            res.status = 200;
            res.set_content(std::move(body), "application/json");
            return true;
        }
        case TrackingFault::RedirectOffOrigin:
            res.status = 302;
            res.set_header("Location", "http://localhost:" + std::to_string(port_) + "/api/overlay/me");
            return true;
        case TrackingFault::EndlessBody:
            res.status = 200;
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'e');
                return sink.write(block.data(), block.size());
            });
            return true;
        case TrackingFault::Redirect307OffOrigin:
            res.status = 307;
            res.set_header("Location", "http://localhost:" + std::to_string(port_) + current_target_);
            return true;
        case TrackingFault::QuotaText:
            json_answer(res, 200, Ordered{{"responseStatus", 429},
                                          {"responseData", {{"translatedText", "MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR TODAY"}}}});
            return true;
    }
    return false;
}

bool TrackingFake::bearer_known(const httplib::Request& req) const {
    const std::string authorization = req.get_header_value("Authorization");
    return authorization.starts_with("Bearer ") &&
           std::find(tokens_.begin(), tokens_.end(), authorization.substr(7)) != tokens_.end();
}

TrackingFake::Step TrackingFake::next_step() {
    const std::uint64_t step = steps_++;
    // A slow circle: the heading turns 6 degrees a step.
    double game_x = kStartGameX;
    double game_y = kStartGameY;
    for (std::uint64_t i = 0; i < step; ++i) {
        const double h = std::fmod(static_cast<double>(i) * 6.0, 360.0) * kPi / 180.0;
        game_x -= std::cos(h) * kStepCm;
        game_y += std::sin(h) * kStepCm;
    }
    return Step{game_x, game_y, std::fmod(static_cast<double>(step) * 6.0, 360.0), step};
}

std::string TrackingFake::me_body() {
    const auto walk = next_step();
    const std::uint64_t step = walk.index;
    const double heading = walk.heading;
    const double game_x = walk.game_x;
    const double game_y = walk.game_y;
    const double growth = std::min(0.35 + static_cast<double>(step) * 0.01, 1.0);
    Ordered quests = Ordered::array();
    for (std::size_t i = 0; i < std::size(kQuests); ++i) {
        quests.push_back(Ordered{{"name", kQuests[i]}, {"done", step > (i + 1) * 4}});
    }
    Ordered me{{"hasData", true},
               {"steamId", kTrackingSteamId},
               {"name", "Demo Player"},
               {"server", "Ostrel EU 1"},
               {"online", true},
               {"species", "Austroraptor"},
               {"female", true},
               {"growth", growth},
               {"health", 180.0 + static_cast<double>(step % 40)},
               {"maxHealth", 220.0},
               {"hunger", 75.5},
               {"maxHunger", 100.0},
               {"thirst", 60.0},
               {"maxThirst", 100.0},
               {"stamina", 90.0},
               {"maxStamina", 100.0},
               {"nutrition", {{"carb", 0.4}, {"protein", 0.8}, {"lipid", 0.55}}},
               // The API's x is the game's Y, its y the game's X; the heading is yaw + 90.
               {"position", {{"x", game_y}, {"y", game_x}, {"z", 1200.0}, {"yaw", heading - 90.0}}},
               {"prime", {{"eligible", false}, {"elder", false}, {"quests", quests}}}};
    return me.dump();
}

std::string TrackingFake::cookie_value() {
    // {"steamId":"76561198000000042"} in URL-safe base64.
    return "hdr.eyJzdGVhbUlkIjoiNzY1NjExOTgwMDAwMDAwNDIifQ.sig";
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

std::string TrackingFake::site_page(const Step& step) const {
    std::string quests;
    for (std::size_t i = 0; i < std::size(kQuests); ++i) {
        const bool done = step.index > (i + 1) * 4;
        quests += std::string("<li><svg class=\"lucide ") + (done ? "lucide-check" : "lucide-circle") + "\"></svg>" +
                  kQuests[i] + "</li>";
    }
    const int growth = static_cast<int>(std::min(35.0 + static_cast<double>(step.index), 100.0));
    return "<!doctype html><html><body><nav><a href=\"/api/player/logout\">Sign out</a></nav>"
           "<h1>Austroraptor</h1><span>Online</span>"
           "<div><span>Growth</span><span class=\"font-medium\">" + std::to_string(growth) + "%</span></div>"
           "<div><span>Health</span><span class=\"font-medium\">1,250 / 2,000</span></div>"
           "<div><span>Hunger</span><span class=\"font-medium\">75 / 100</span></div>"
           "<div><span>Thirst</span><span class=\"font-medium\">60 / 100</span></div>"
           "<section><h2>Prime progress</h2><ul>" + quests + "</ul></section></body></html>";
}

void TrackingFake::handle(const httplib::Request& req, httplib::Response& res) {
    TrackingRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        record.headers[lower] = value;
    }
    log_.record(std::move(record));

    std::unique_lock lock(mutex_);
    current_target_ = req.target;
    if (const auto it = faults_.find(req.path); it != faults_.end()) {
        if (apply_fault(it->second, res, lock)) return;
    }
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
    if (site_path.starts_with(player_prefix + "/")) site_path = site_path.substr(player_prefix.size());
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
        res.set_header("Set-Cookie", std::string(kTrackingCookieName) + "=" + cookie_value() + "; Path=/; HttpOnly");
        res.set_content("<html><body><p>Signed in.</p><a href=\"/api/player/logout\">Sign out</a></body></html>",
                        "text/html; charset=utf-8");
        return;
    }
    if (site_path == "/me") {
        res.status = 200;
        if (!has_cookie) {
            res.set_content("<html><body><h1>Sign in</h1><a href=\"/login\">Sign in through Steam</a></body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        res.set_content(site_page(next_step()), "text/html; charset=utf-8");
        return;
    }
    if (site_path == "/map") {
        res.status = 200;
        if (map_disabled_) {
            res.set_content("<html><body><p>The live Map Is Disabled on this server.</p></body></html>", "text/html");
            return;
        }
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
    if (req.path == std::string("/api/p/") + kTrackingPlayerId + "/map/markers") {
        if (markers_off_ || map_disabled_ || !has_cookie) {
            json_answer(res, 200, Ordered{{"ok", false}});
            return;
        }
        const auto walk = Step{kStartGameX, kStartGameY, 0, 0};
        json_answer(res, 200,
                    Ordered{{"ok", true},
                            {"markers", Ordered::array({Ordered{{"steamId", "other"}, {"label", "Friend"}, {"x", 1.0}, {"y", 2.0}},
                                                        Ordered{{"steamId", kTrackingSteamId},
                                                                {"label", "You"},
                                                                {"x", walk.game_y},
                                                                {"y", walk.game_x},
                                                                {"yaw", -100.0}}})}});
        return;
    }
    if (req.path == "/get") {
        const std::string text = req.get_param_value("q");
        json_answer(res, 200, Ordered{{"responseStatus", 200}, {"responseData", {{"translatedText", "[vi] " + text}}}});
        return;
    }
    json_answer(res, 404, Ordered{{"error", "not found"}});
}

}  // namespace thevorn_fakes
