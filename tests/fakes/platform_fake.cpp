/*
 * Plays the platform's HTTP side: sign-in, voice, profiles, map, clans, coins and the remaining
 * API paths. Each request is logged, then meets the path's fault, then a canned answer, and only
 * then serve(), which tries the routes in order and hands most of them to smaller fakes. One mutex
 * guards the codes, tokens, settings and those fakes while a request is served. A sign-in turns a
 * one-time code into a bearer token, and that token selects one of three fixed users on later
 * requests.
 */
#include "platform_fake.hpp"
#include "voice_grant.hpp"

#include "platform_map_world.hpp"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

// The unverified user's steamId is null, and reading it as a string throws, so routes that need it
// must turn that user away first.
Ordered user_record(PlatformUser user) {
    switch (user) {
        case PlatformUser::Member:
            return Ordered{{"id", "u-member"},
                           {"displayName", "Ostrel Rider"},
                           {"discordDisplayName", "rider"},
                           {"steamId", "76561198000000001"},
                           {"steamName", "Rider"},
                           {"steamVerified", true},
                           {"avatarUrl", nullptr}};
        case PlatformUser::NonMember:
            return Ordered{{"id", "u-guest"},
                           {"displayName", "Gate Walker"},
                           {"discordDisplayName", "walker"},
                           {"steamId", "76561198000000002"},
                           {"steamName", "Walker"},
                           {"steamVerified", true},
                           {"avatarUrl", nullptr}};
        case PlatformUser::SteamUnverified:
            return Ordered{{"id", "u-unverified"},
                           {"displayName", "Fern Stalker"},
                           {"discordDisplayName", nullptr},
                           {"steamId", nullptr},
                           {"steamName", nullptr},
                           {"steamVerified", false},
                           {"avatarUrl", nullptr}};
    }
    return nullptr;
}

// The two membership flags differ on purpose: Member gets true and true, NonMember false and
// false, SteamUnverified guildMember true but onCorvanthServer false.
Ordered auth_state(PlatformUser user) {
    const bool member = user != PlatformUser::NonMember;
    return Ordered{{"loggedIn", true},
                   {"guildMember", member},
                   {"onCorvanthServer", user == PlatformUser::Member},
                   {"user", user_record(user)},
                   {"error", nullptr}};
}

void json_answer(httplib::Response& res, int status, const Ordered& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Parses without exceptions; an empty or malformed body gives nullopt, while a literal null is a
// valid value.
std::optional<nlohmann::json> json_body(const std::string& body) {
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

PlatformFake::PlatformFake()
    : LoopbackFake([this](const httplib::Request& req, httplib::Response& res) { handle(req, res); }),
      economy_(std::make_unique<CoinEconomyFake>()) {}

PlatformFake::~PlatformFake() { stop(); }

void PlatformFake::export_origin() const { ::setenv("THEVORN_PLATFORM_URL", origin().c_str(), 1); }

// The serial keeps values distinct even if the random part repeated. With serial_ at 2, the prefix
// "tok-" gives "tok-3-" and 16 hex digits, which fit the buffer with their terminator. Callers
// hold mutex_.
std::string PlatformFake::fresh_secret(const char* prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return std::string(prefix) + std::to_string(++serial_) + "-" + text;
}

// Decides who the next /discord/login signs in; codes already handed out keep their user.
void PlatformFake::set_login_user(PlatformUser user) {
    std::lock_guard lock(mutex_);
    login_user_ = user;
}

// Gives a test a code without the login redirect. It is good for one exchange at
// /auth/desktop/token.
std::string PlatformFake::issue_code(PlatformUser user) {
    std::lock_guard lock(mutex_);
    last_code_ = fresh_secret("code-");
    codes_[last_code_] = user;
    return last_code_;
}

// Skips the code exchange altogether, so the sign-in callback does not run. The token works until
// a logout with it.
std::string PlatformFake::issue_token(PlatformUser user) {
    std::lock_guard lock(mutex_);
    last_token_ = fresh_secret("tok-");
    tokens_[last_token_] = user;
    return last_token_;
}

bool PlatformFake::token_valid(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return tokens_.count(token) != 0;
}

std::string PlatformFake::last_code() const {
    std::lock_guard lock(mutex_);
    return last_code_;
}

std::string PlatformFake::last_token() const {
    std::lock_guard lock(mutex_);
    return last_token_;
}

void PlatformFake::set_fault(const std::string& path, PlatformFault fault) { faults_.set(path, fault); }

// Drops canned answers along with faults. Other settings, such as the redirect target, the voice
// refusal and drop_after_apply_, stay, and requests already held remain held until release_all().
void PlatformFake::clear_faults() {
    faults_.clear();
    std::lock_guard lock(mutex_);
    answers_.clear();
}

// Matches the path without its query and for every method, and stays in force until
// clear_faults().
void PlatformFake::set_answer(const std::string& path, CannedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

void PlatformFake::set_redirect_target(std::string url) {
    std::lock_guard lock(mutex_);
    redirect_target_ = std::move(url);
}

// An empty url brings back the fallback answer with the fixed loopback address.
void PlatformFake::set_voice_server(std::string url, std::string secret) {
    std::lock_guard lock(mutex_);
    voice_url_ = std::move(url);
    voice_secret_ = std::move(secret);
}

// An empty code means the user is eligible; any other text is sent as the reason for refusal.
void PlatformFake::set_voice_refusal(std::string code) {
    std::lock_guard lock(mutex_);
    voice_refusal_ = std::move(code);
}

// Freezes the world at the given age: 1.5 becomes 1500 ms, and fractions of a millisecond are cut
// off. Without a value time runs again from started_, not from the frozen point, so the world
// jumps to its real age.
void PlatformFake::set_world_still(std::optional<double> seconds) {
    live_.set_clock_seconds(seconds);
    std::lock_guard lock(mutex_);
    if (seconds) still_ = std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
    else still_.reset();
}

// Called while a request holds mutex_.
std::chrono::milliseconds PlatformFake::world_elapsed() const {
    if (still_) return *still_;
    // A steady clock, so a change of the system time cannot move the world backwards.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

void PlatformFake::set_map_feeds_disabled(bool disabled) {
    std::lock_guard lock(mutex_);
    map_feeds_disabled_ = disabled;
}

void PlatformFake::set_oversize_bytes(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    oversize_bytes_ = bytes;
}

// Runs on the request's thread with the display name, after the lock is released. An empty
// function turns it off.
void PlatformFake::on_sign_in(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(mutex_);
    on_sign_in_ = std::move(callback);
}

// While set, a clan or coin request that changed balances is applied but its body is withheld, so
// a client has to cope with not knowing the outcome.
void PlatformFake::set_drop_after_apply(bool drop) {
    std::lock_guard lock(mutex_);
    drop_after_apply_ = drop;
}

// Takes the lock because request threads change the economy under the same mutex.
std::vector<LedgerEntry> PlatformFake::ledger() const {
    std::lock_guard lock(mutex_);
    return economy_->ledger();
}

std::int64_t PlatformFake::coin_balance(const std::string& steam_id) const {
    std::lock_guard lock(mutex_);
    return economy_->balance(steam_id);
}

void PlatformFake::handle(const httplib::Request& req, httplib::Response& res) {
    const auto ticket = record(req);
    const PlatformFault fault = faults_.at(req.path);
    // The fault was read once above, so clearing it does not free a parked request. mutex_ is
    // still free here, and a test can change the canned answer during the wait and have it used
    // after release.
    if (fault == PlatformFault::Hold) hold(ticket);
    // apply_fault() locks mutex_ itself, so it has to finish before the lock below is taken;
    // std::mutex cannot be locked twice by one thread.
    if (apply_fault(fault, req, res)) return;
    std::unique_lock lock(mutex_);
    if (const auto canned = answers_.find(req.path); canned != answers_.end()) {
        res.status = canned->second.status;
        // Without a body no content type is set either, which gives a bare status.
        if (!canned->second.body.empty()) res.set_content(canned->second.body, canned->second.content_type);
        return;
    }
    serve(req, res, lock);
}

// Returns true when the answer is complete and false when the request should go on to the normal
// routes.
bool PlatformFake::apply_fault(PlatformFault fault, const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    switch (fault) {
        case PlatformFault::None:
        case PlatformFault::Hold:  // held by the caller, then answered as usual
            return false;
        case PlatformFault::Unauthorized:
            json_answer(res, 401, Ordered{{"error", "unauthorized"}});
            return true;
        case PlatformFault::GuildRequired:
            json_answer(res, 403, Ordered{{"error", kGuildMarker}});
            return true;
        case PlatformFault::ForbiddenOther:
            json_answer(res, 403, Ordered{{"error", "banned"}, {"message", "account suspended"}});
            return true;
        case PlatformFault::ForbiddenEmpty:
            res.status = 403;
            return true;
        case PlatformFault::ServerErrorEmpty:
            res.status = 500;
            return true;
        case PlatformFault::MalformedSuccess:
            res.status = 200;
            res.set_content("<html><body>maintenance</body></html>", "text/html");
            return true;
        case PlatformFault::RedirectOffHost:
            res.status = 307;
            res.set_header("Location", redirect_target_.value_or("http://localhost:" + std::to_string(port()) + req.target));
            return true;
        case PlatformFault::CutMidLine: {
            // One whole line and the start of a second. The answer announces 64 bytes more than it
            // sends, and the second provider call fails, so the stream breaks inside a line.
            const std::string part = "{\"type\":\"token\",\"value\":\"Hola\"}\n{\"type\":\"tok";
            res.status = 200;
            res.set_content_provider(part.size() + 64, "application/x-ndjson",
                                     [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write(part.data(), part.size());
                                         return offset == 0;
                                     });
            return true;
        }
        case PlatformFault::Oversize: {
            std::string body = R"({"pad":")";
            // Pads to exactly oversize_bytes_ of valid JSON: the opening takes 8 bytes and the
            // ending 2, so a setting of 100 adds 90 letters. Settings of 10 or less give the
            // unpadded 10 bytes.
            body.append(oversize_bytes_ > body.size() + 2 ? oversize_bytes_ - body.size() - 2 : 0, 'x');
            body += "\"}";
            res.status = 200;
            res.set_content(std::move(body), "application/json");
            return true;
        }
    }
    return false;
}

// Reads tokens_, so the caller must hold mutex_. The scheme is matched with its exact case and one
// space, 7 characters in all; a missing, unknown or logged-out token counts as not signed in.
std::optional<PlatformUser> PlatformFake::bearer_user(const httplib::Request& req) const {
    const std::string authorization = req.get_header_value("Authorization");
    if (!authorization.starts_with("Bearer ")) return std::nullopt;
    const auto it = tokens_.find(authorization.substr(7));
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

// Entered with the lock held. The order of routes matters: the specific ones come first, several
// fakes may decline a path and let it fall through, and the echo near the end takes whatever is
// left under /api/. Two branches unlock early and must not touch shared state afterwards.
void PlatformFake::serve(const httplib::Request& req, httplib::Response& res, std::unique_lock<std::mutex>& lock) {
    const std::string& path = req.path;
    const std::string& method = req.method;
    const auto user = bearer_user(req);
    const auto unauthorized = [&] { json_answer(res, 401, Ordered{{"error", "unauthorized"}}); };

    // Stands in for the browser's consent page: it goes straight to the app's deep link with a new
    // code for the chosen user.
    if (path == "/discord/login" && method == "GET") {
        last_code_ = fresh_secret("code-");
        codes_[last_code_] = login_user_;
        res.status = 302;
        res.set_header("Location", std::string(kDeepLinkAuthPrefix) + last_code_);
        return;
    }
    if (path == "/auth/desktop/token" && method == "POST") {
        const auto body = json_body(req.body);
        // Checks the type before reading, so a body that is no object or has a numeric code ends
        // in the 400 below, not in an exception.
        const auto code = body && body->is_object() && body->contains("code") && (*body)["code"].is_string()
                              ? (*body)["code"].get<std::string>()
                              : std::string();
        const auto it = codes_.find(code);
        if (it == codes_.end()) {
            json_answer(res, 400, Ordered{{"error", "invalid_code"}});
            return;
        }
        const PlatformUser who = it->second;
        // Erased before the answer, so a second exchange of the same code gets invalid_code.
        codes_.erase(it);
        last_token_ = fresh_secret("tok-");
        tokens_[last_token_] = who;
        json_answer(res, 200, Ordered{{"token", last_token_}, {"user", user_record(who)}});
        // Copied under the lock and called without it, so the callback may itself call methods of
        // this fake, such as last_token(), without a deadlock.
        const auto signed_in = on_sign_in_;
        lock.unlock();
        if (signed_in) signed_in(user_record(who)["displayName"].get<std::string>());
        return;
    }
    if (path == "/auth/desktop/me" && method == "GET") {
        if (!user) return unauthorized();
        json_answer(res, 200, auth_state(*user));
        return;
    }
    if (path == "/auth/desktop/logout" && method == "POST") {
        if (!user) return unauthorized();
        // The prefix is known to be there, since bearer_user() accepted this header. Other tokens
        // of the same user stay valid.
        tokens_.erase(req.get_header_value("Authorization").substr(7));
        json_answer(res, 200, Ordered{{"ok", true}});
        return;
    }
    if (path == "/auth/voice" || path == "/auth/voice/token") {
        if (!user) return unauthorized();
        if (path == "/auth/voice" && method == "GET") {
            // A null reason goes with eligible true, and a code with eligible false.
            const Ordered reason = voice_refusal_.empty() ? Ordered(nullptr) : Ordered(voice_refusal_);
            const Ordered config = {{"enabled", true}};
            json_answer(res, 200, Ordered{{"config", config}, {"eligible", voice_refusal_.empty()}, {"reason", reason}});
        } else if (path == "/auth/voice/token" && method == "POST") {
            // The voice server's address and a token it checks, for this session's identity (the
            // room fake derives the same one from the same platform token).
            if (!voice_url_.empty()) {
                // The identity comes from the session token, so repeated requests in one session
                // join as the same participant. The visible name uses four characters of it, from
                // the third on.
                const std::string session = req.get_header_value("Authorization").substr(7);
                const std::string identity = voice_identity(session);
                json_answer(res, 200, Ordered{{"url", voice_url_},
                                              {"token", voice_access_token(voice_secret_, identity, "Jugador " + identity.substr(2, 4), "gateway")}});
            } else {
                // A loopback address where nothing listens: the page only ever sends a token in
                // clear to this machine.
                json_answer(res, 200, Ordered{{"url", "ws://127.0.0.1:7880"}, {"token", fresh_secret("voice-")}});
            }
        } else {
            json_answer(res, 405, Ordered{{"error", "METHOD_NOT_ALLOWED"}});
        }
        return;
    }
    if (path == "/auth/profiles" || path.starts_with("/auth/profiles/")) {
        if (!user) return unauthorized();
        // Kept by user, not by token, so profiles survive a logout and are there after the next
        // sign-in. A first visit starts with an empty list.
        auto& saved = profiles_[*user];
        if (path == "/auth/profiles" && method == "POST") {
            const auto body = json_body(req.body);
            if (!body || !body->is_object() || !body->contains("name")) {
                json_answer(res, 400, Ordered{{"error", "INVALID_PROFILE"}});
                return;
            }
            // Profile ids have the platform's UUID form, the only form the room accepts.
            static thread_local std::mt19937_64 random{std::random_device{}()};
            const unsigned long long a = random();
            const unsigned long long b = random();
            char id[40];
            // Fills the version 4 layout with fixed digits 4 and 8. If a is 0x0123456789abcdef,
            // the id starts 01234567-89ab-4def; b gives three digits from its top 12 bits and the
            // last twelve from its low 48. The 36 characters and terminator fit in 40 bytes.
            std::snprintf(id, sizeof id, "%08llx-%04llx-4%03llx-8%03llx-%012llx", a >> 32, (a >> 16) & 0xffffULL, a & 0xfffULL,
                          b >> 52, b & 0xffffffffffffULL);
            Ordered profile{{"id", id}, {"name", (*body)["name"]}};
            // A list missing from the request is saved as an empty array, so readers find all
            // three keys. Other keys of the request are not kept.
            for (const char* list : {"marks", "lines", "notes"}) {
                profile[list] = body->contains(list) ? Ordered((*body)[list]) : Ordered::array();
            }
            saved.push_back(profile.dump());
        } else if (path.starts_with("/auth/profiles/") && method == "DELETE") {
            const std::string id = path.substr(std::string("/auth/profiles/").size());
            // An unknown id removes nothing and is no error; the reply is the current list either
            // way.
            std::erase_if(saved, [&](const std::string& text) { return Ordered::parse(text)["id"] == id; });
        } else if (!(path == "/auth/profiles" && method == "GET")) {
            json_answer(res, 405, Ordered{{"error", "METHOD_NOT_ALLOWED"}});
            return;
        }
        // Saving, deleting and reading all end here, so a client gets the full list after each
        // change.
        Ordered list = Ordered::array();
        for (const auto& text : saved) list.push_back(Ordered::parse(text));
        json_answer(res, 200, Ordered{{"profiles", list}});
        return;
    }
    if (is_map_world_path(path) && method == "GET") {
        // The "/api/me/" paths are the signed-in member's own.
        if (path.starts_with("/api/me/") && !user) return unauthorized();
        // set_world_still() freezes only this value; now_ms keeps following the system clock.
        const auto elapsed = world_elapsed();
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        json_answer(res, 200, map_world_answer(path, elapsed, now_ms, map_feeds_disabled_));
        return;
    }
    // Needs no token, so a test in another process can read the ledger as well.
    if (path == "/fake/ledger" && method == "GET") {
        json_answer(res, 200, economy_->ledger_json());
        return;
    }
    if (path == "/fake/storage/migration" && method == "GET") {
        // Test control: the storage migration switch of "/api/public/features" ("on" or "off").
        tabs_.set_migration(req.get_param_value("on") == "1");
        json_answer(res, 200, Ordered{{"migration", req.get_param_value("on") == "1"}});
        return;
    }
    if (path == "/fake/clans/role" && method == "GET") {
        // Test control: the signed-in user (the guild member without a token) takes another role
        // in the home clan ("none" leaves it).
        const auto record = user_record(user.value_or(PlatformUser::Member));
        clans_.set_role(record["steamId"].get<std::string>(), record["displayName"].get<std::string>(), req.get_param_value("role"));
        json_answer(res, 200, Ordered{{"role", clans_.role_of(record["steamId"].get<std::string>())}});
        return;
    }
    if (ClanWorldFake::serves(path)) {
        if (!user) return unauthorized();
        // Has to come before the Steam id is read below, because this user's is null.
        if (*user == PlatformUser::SteamUnverified) {
            json_answer(res, 403, Ordered{{"error", "STEAM_NOT_VERIFIED"}});
            return;
        }
        std::map<std::string, std::string> query;
        for (const auto& [key, value] : req.params) query[key] = value;
        // A missing or unreadable body reaches the clan fake as JSON null, so a GET takes the same
        // route as a POST.
        const auto body = json_body(req.body).value_or(nlohmann::json());
        const auto record = user_record(*user);
        const std::string steam_id = record["steamId"].get<std::string>();
        // Gets the economy too, because clan actions can move coins; both are changed under the
        // one lock held here.
        auto answer = clans_.handle(*economy_, steam_id, record["displayName"].get<std::string>(), method, path, query, body);
        if (path == "/api/me/clans" && method == "GET" && answer.status == 200) {
            // The dashboard's territories are the public map's, as the zone map reloads them.
            const auto elapsed = world_elapsed();
            const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
            answer.body["territories"] = map_world_answer("/api/public/territories", elapsed, now_ms, map_feeds_disabled_);
        }
        if (path == "/api/me/clans/shop" && method == "GET" && answer.status == 200) {
            // The saved gifts are the coin side's.
            answer.body["inventory"] = economy_->handle(steam_id, method, path, query, body).body["inventory"];
        }
        res.status = answer.status;
        // The change is already made at this point. The client gets the status and a
        // Content-Length, then a closed connection, and a blind retry would be a second request on
        // top of the first.
        if (answer.coins_moved && drop_after_apply_) {
            res.set_content_provider(answer.body.dump().size(), "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(answer.body.dump(), "application/json");
        return;
    }
    if (CoinEconomyFake::serves(path)) {
        if (!user) return unauthorized();
        // The same guard as for clans: the economy is keyed by Steam id, which this user lacks.
        if (*user == PlatformUser::SteamUnverified) {
            json_answer(res, 403, Ordered{{"error", "STEAM_NOT_VERIFIED"}});
            return;
        }
        std::map<std::string, std::string> query;
        for (const auto& [key, value] : req.params) query[key] = value;
        const auto body = json_body(req.body).value_or(nlohmann::json());
        const std::string steam_id = user_record(*user)["steamId"].get<std::string>();
        const auto answer = economy_->handle(steam_id, method, path, query, body);
        res.status = answer.status;
        if (answer.ledger_changed && drop_after_apply_) {
            // Headers go out, then the connection closes before the body.
            res.set_content_provider(answer.body.dump().size(), "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(answer.body.dump(), "application/json");
        return;
    }
    if (path == "/api/me/wallet" && method == "GET") {
        if (!user) return unauthorized();
        // The unverified user counts as a member here and gets the Gold tier; only the non-member
        // sees null.
        if (*user == PlatformUser::NonMember) {
            json_answer(res, 200, Ordered{{"membership", nullptr}});
        } else {
            json_answer(res, 200, Ordered{{"membership", {{"tier", {{"name", "Gold"}}}}}});
        }
        return;
    }
    if (path.starts_with("/api/")) {
        const std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
        // Learns whether the caller is signed in but not who it is, and may return nothing, which
        // passes the request on.
        if (auto answer = live_.serve(method, path, params, req.body, user.has_value())) {
            res.status = answer->status;
            res.set_content(answer->body, answer->content_type);
            return;
        }
    }
    // Signed-out requests for private paths skip this fake without a 401 and carry on to the
    // routes below.
    if (path.starts_with("/api/") && (user || path.starts_with("/api/public/"))) {
        if (auto answer = tabs_.serve(method, path, req.params, req.body)) {
            res.status = answer->status;
            res.set_content(answer->body, "application/json");
            return;
        }
    }
    if (SkinPlatformFake::handles(path)) {
        // Opening a shared skin works without a token; the other skin paths need one.
        if (!user && path != "/api/public/skin-share") return unauthorized();
        const auto answer = skins_.serve(method, path, req.get_param_value("code"), req.body);
        json_answer(res, answer.status, answer.body);
        return;
    }
    if (path.starts_with("/api/")) {
        // Only the request and local values are used from here on, so other requests need not
        // wait.
        lock.unlock();
        Ordered echo{{"method", method}, {"path", path}, {"target", req.target}};
        // Three forms let a test see what arrived: null for no body, the value itself for JSON,
        // and an object with "raw" for other text.
        if (req.body.empty()) {
            echo["body"] = nullptr;
        } else if (auto body = json_body(req.body)) {
            echo["body"] = Ordered(*body);
        } else {
            echo["body"] = Ordered{{"raw", req.body}};
        }
        echo["contentType"] = req.has_header("Content-Type") ? Ordered(req.get_header_value("Content-Type")) : Ordered();
        echo["signedIn"] = user.has_value();
        json_answer(res, 200, echo);
        return;
    }
    // Also reached by a known path with the wrong method, such as POST on /discord/login, since
    // those routes test both together.
    json_answer(res, 404, Ordered{{"error", "NOT_FOUND"}});
}

}  // namespace thevorn_fakes
