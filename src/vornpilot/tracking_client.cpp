/*
 * Follows the player on the service from a background thread and signs the user in and out. In
 * token mode the thread asks the overlay API; otherwise it reads the site's pages with the stored
 * cookie. Either way a pass ends in a DinoUpdate for the board and, where allowed, a position for
 * move_to. Starting or stopping advances generation_, and a thread ends when current() no longer
 * accepts the number it was started with, which is why it asks again after each slow step. A
 * sign-in stores the credential first, then patches the settings, sends the event and starts the
 * poller.
 */
#include "vornpilot/tracking_client.hpp"

#include <chrono>
#include <cctype>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "overlay_core/calibration.hpp"
#include "store/settings_patch.hpp"
#include "vornpilot/page_parsers.hpp"
#include "vornpilot/service_client.hpp"
#include "vornpilot/token_text.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::vornpilot"); }

// The step in which waits are slept, and so about the longest a waiting thread takes to notice
// that it was stopped.
constexpr auto kHalfSecond = std::chrono::milliseconds(500);
constexpr auto kClientRetry = std::chrono::seconds(5);

// (yaw + 90) modulo 360 in [0, 360).
std::optional<double> heading_from_yaw(const std::optional<double>& yaw) {
    if (!yaw) return std::nullopt;
    // fmod keeps the sign of its first argument: a yaw of -135 gives -45 here and 315 after the
    // correction.
    double heading = std::fmod(*yaw + 90.0, 360.0);
    if (heading < 0) heading += 360.0;
    return heading;
}

}  // namespace

// The object has to be owned by a shared_ptr from the start, because start_poller() calls
// shared_from_this().
std::shared_ptr<TrackingClient> TrackingClient::create(TrackingEnv env) {
    return std::shared_ptr<TrackingClient>(new TrackingClient(std::move(env)));
}

TrackingClient::TrackingClient(TrackingEnv env) : env_(std::move(env)) {
    // Only the clock and the board get defaults and are used without a test. The other members of
    // env_ may stay empty and are tested where they are used.
    if (env_.clock == nullptr) env_.clock = &base::system_clock();
    if (env_.board == nullptr) env_.board = &dino_board();
}

base::Json TrackingClient::settings_tree() const {
    if (!env_.state || !env_.state->settings) return base::Json::object();
    return env_.state->settings->tree.with([](const base::Json& tree) { return tree; });
}

VornpilotConfig TrackingClient::config() const {
    if (!env_.state || !env_.state->settings) return read_vornpilot_config(base::Json::object());
    return env_.state->settings->tree.with([](const base::Json& tree) { return read_vornpilot_config(tree); });
}

void TrackingClient::apply_patch(base::Json patch) {
    if (!env_.state || !env_.state->settings || !env_.events) return;
    (void)store::apply_settings_patch(*env_.state->settings, *env_.events, std::move(patch));
}

std::uint64_t TrackingClient::now_ms() const { return epoch_millis(env_.clock->wall_now()); }

// Sleeps in half-second steps and rounds up: 1.2 seconds take three steps, 1.5 seconds in all.
// False means the thread has been replaced or stopped and should return.
bool TrackingClient::wait_seconds(std::uint64_t generation, double seconds) {
    while (seconds > 0) {
        if (!current(generation)) return false;
        env_.clock->sleep_for(kHalfSecond);
        seconds -= 0.5;
    }
    return current(generation);
}

// Keeps trying until a client can be built, so an empty result means just one thing: the
// generation is over.
std::optional<base::http::Client> TrackingClient::client_for(std::uint64_t generation) {
    while (current(generation)) {
        auto client = tracking_http_client();
        if (client) return std::move(*client);
        logger()->warn("vornpilot http client: {}", client.error());
        env_.clock->sleep_for(kClientRetry);
    }
    return std::nullopt;
}

bool TrackingClient::publish(std::uint64_t generation, DinoUpdate update) {
    if (!env_.events) return false;
    // The board gets the check itself, not its result, and stop_poller() likewise hands clear()
    // the increment, so the board can run both next to its own changes. The poll loops end when
    // this answers false.
    return env_.board->publish(std::move(update), *env_.events, [this, generation] { return current(generation); });
}

void TrackingClient::send_auth_expired(std::uint64_t generation, const std::string& domain) {
    if (!current(generation) || !env_.events) return;
    env_.events->emit_direct(kAuthExpiredEvent, base::OrderedJson(domain));
}

// Brings use_map_position in line with what the service offers. A map that becomes available
// switches it on unless it is on already or the user has set the preference; a map that goes away
// switches it off even then. When nothing would change, no patch is made.
void TrackingClient::set_live_map_available(bool available) {
    const auto tree = settings_tree();
    bool current_value = false;
    bool user_set = false;
    if (auto section = tree.find("vornpilot"); section != tree.end() && section->is_object()) {
        // A key that is missing or holds something other than a boolean counts as false.
        auto flag = [&](const char* key) {
            auto it = section->find(key);
            return it != section->end() && it->is_boolean() && it->get<bool>();
        };
        current_value = flag("use_map_position");
        user_set = flag("map_pref_user_set");
    }
    if (available) {
        if (user_set || current_value) return;
    } else if (!current_value) {
        return;
    }
    logger()->info("vornpilot live map {} -> use_map_position={}", available ? "available" : "disabled", available);
    apply_patch(base::Json{{"vornpilot", base::Json{{"use_map_position", available}}}});
}

void TrackingClient::start_poller() {
    // Advanced before the settings are looked at, so that an older thread ends even when no new
    // one is started because the client is disabled or has no domain.
    const std::uint64_t generation = ++generation_;
    const auto settings = config();
    if (!settings.enabled) return;
    // The thread holds its own reference, so the client lives at least as long as the poll loop.
    auto self = shared_from_this();
    if (!token_mode(settings)) {
        if (settings.domain.empty()) return;
        base::spawn_background("vornpilot_map_poll",
                               [self, generation, domain = settings.domain] { self->map_poll(generation, domain); });
        return;
    }
    base::spawn_background("vornpilot_overlay_poll", [self, generation] { self->overlay_poll(generation); });
}

void TrackingClient::stop_poller() {
    env_.board->clear([this] { ++generation_; });
}

// The token is read once, so a new one needs a new start_poller(). The settings are read again on
// each pass: a changed interval applies to the next wait, and disabling the client or leaving
// token mode ends the thread.
void TrackingClient::overlay_poll(std::uint64_t generation) {
    // Read here, not on the caller's (main) thread: unprotecting may wait on the key store.
    auto stored = env_.files ? env_.files->load_token() : std::nullopt;
    if (!stored || !current(generation)) return;
    const std::string token = std::move(stored->token);
    auto client = client_for(generation);
    if (!client) return;

    std::uint32_t failures = 0;
    bool auth_expired_sent = false;
    std::optional<bool> live;
    while (current(generation)) {
        const auto settings = config();
        if (!settings.enabled || !token_mode(settings)) return;

        auto answer = fetch_overlay_me(*client, env_.origin, token);
        // The request may have outlived a stop or a restart; its answer is then dropped before it
        // can touch the settings, the map or the board.
        if (!current(generation)) return;
        DinoUpdate update;
        update.domain = env_.origin;
        update.fetchedAtMs = now_ms();
        if (answer) {
            const auto& me = *answer;
            PlayerPanel panel = me_to_player_panel(me);
            if (!panel.primeQuests.empty() && env_.translate && wants_translation(settings_tree())) {
                env_.translate(panel.primeQuests, *client);
            }
            const bool has_position = me.position && me.position->x && me.position->y;
            const auto heading = me.position ? heading_from_yaw(me.position->yaw) : std::nullopt;
            // An empty live is unequal to both true and false, so the first answer with data
            // settles it and later only a change does. This keeps the settings from being patched
            // on each pass. An answer without data says nothing about the map.
            if (me.hasData && live != has_position) {
                if (!current(generation)) return;
                set_live_map_available(has_position);
                live = has_position;
            }
            // settings is the copy from the start of the pass, so a use_map_position switched on
            // just above moves the map from the next pass on. A missing online flag counts as
            // offline.
            if (settings.use_map_position && me.online.value_or(false) && has_position && env_.move_to) {
                // The axes are crossed: the service's y is the map's x. A position of x 100, y
                // -200 is passed on as -200, 100.
                const double x = *me.position->y;
                const double y = *me.position->x;
                logger()->debug("vornpilot overlay api: {:.0f},{:.0f} cm", x, y);
                if (!current(generation)) return;
                env_.move_to(x, y, 0.0, heading);
            }
            update.player = std::move(panel);
            update.liveMapAvailable = live;
            if (!publish(generation, std::move(update))) return;
            failures = 0;
            auth_expired_sent = false;
        } else if (answer.error().kind == ApiError::Kind::Unauthorized) {
            // Stops at the largest value instead of wrapping to 0, which poll_wait_seconds() would
            // be given as no failure at all. The other failure counts here do the same.
            failures = failures == UINT32_MAX ? failures : failures + 1;
            // One event for a run of refusals. Other errors in between do not re-arm it; an answer
            // that is published as a player does. The polling goes on with the growing failure
            // count.
            if (!auth_expired_sent) send_auth_expired(generation, env_.origin);
            auth_expired_sent = true;
        } else if (answer.error().kind == ApiError::Kind::NotFound) {
            // Not a failure: login_with_overlay_token() accepts this answer as well. An empty
            // panel is published, and the failure count and the expiry flag start afresh.
            update.player = me_to_player_panel(OverlayMe{});
            update.liveMapAvailable = live;
            if (!publish(generation, std::move(update))) return;
            failures = 0;
            auth_expired_sent = false;
        } else {
            failures = failures == UINT32_MAX ? failures : failures + 1;
            update.liveMapAvailable = live;
            update.error = answer.error().display();
            if (!publish(generation, std::move(update))) return;
        }
        if (!wait_seconds(generation, poll_wait_seconds(settings.poll_interval_s, failures))) return;
    }
}

void TrackingClient::apply_map_page_position(std::uint64_t generation, const MapPanel& map) {
    if (!map.pctX || !map.pctY || !env_.move_to) return;
    const auto& calibration = overlay_core::default_calibration();
    // The page gives per cent of the map's width and height, again with crossed axes: pctY runs
    // along x. With limits of -400 and 400, a pctY of 25 gives -400 + 0.25 * 800 = -200, and times
    // 1000 that is -200000.
    const double x = (calibration.min_X + *map.pctY / 100.0 * (calibration.max_X - calibration.min_X)) * 1000.0;
    const double y = (calibration.min_Y + *map.pctX / 100.0 * (calibration.max_Y - calibration.min_Y)) * 1000.0;
    logger()->debug("vornpilot position: {:.2f}%,{:.2f}% -> {:.0f},{:.0f} cm", *map.pctX, *map.pctY, x, y);
    if (!current(generation)) return;
    env_.move_to(x, y, 0.0, map.headingDeg);
}

void TrackingClient::map_poll(std::uint64_t generation, std::string domain) {
    // The cookie belongs to the domain the thread started with: every request goes there, and
    // the thread ends when the setting names another site.
    auto cookie = env_.files ? env_.files->cookie_for(domain) : std::nullopt;
    if (!cookie || !current(generation)) return;
    auto client = client_for(generation);
    if (!client) return;
    // The build the thread started with, which later checks are compared to.
    const auto build_id = fetch_build_id(*client, domain);
    auto last_build_check = env_.clock->mono_now();
    bool layout_changed = false;
    const auto steam_id = steam_id_from_cookie(*cookie);
    const auto origin = site_origin(domain);
    const auto player_id = player_id_from_domain(domain);

    std::uint32_t failures = 0;
    bool auth_expired_sent = false;
    std::optional<bool> live;
    auto fail_once = [&] { failures = failures == UINT32_MAX ? failures : failures + 1; };
    while (current(generation)) {
        const auto settings = config();
        if (!settings.enabled || token_mode(settings) || settings.domain != domain) return;
        const auto now = env_.clock->mono_now();
        // Once a change is seen the flag stays set for the life of this thread and no more checks
        // are made. Both ids must be known, so a failed fetch does not count as a change.
        if (now - last_build_check > kBuildCheckInterval && !layout_changed) {
            last_build_check = now;
            const auto id = fetch_build_id(*client, domain);
            layout_changed = build_id && id && *build_id != *id;
        }
        DinoUpdate update;
        update.domain = domain;
        update.layoutChanged = layout_changed;
        auto page = vornpilot_get_with_cookie(*client, domain, "/me", *cookie);
        if (!current(generation)) return;
        if (!page) {
            fail_once();
            update.fetchedAtMs = now_ms();
            update.liveMapAvailable = live;
            update.error = page.error();
            if (!publish(generation, std::move(update))) return;
            if (!wait_seconds(generation, poll_wait_seconds(settings.poll_interval_s, failures))) return;
            continue;
        }
        PlayerPanel panel = parse_stats_page(*page);
        // Both signs are needed before the session counts as expired: none of the four values was
        // found and the page does not look signed in. Such a pass sends the event, once per run,
        // but publishes nothing to the board.
        if (!panel.growth && !panel.health && !panel.hunger && !panel.thirst && !is_logged_in_page(*page)) {
            if (!auth_expired_sent) send_auth_expired(generation, domain);
            auth_expired_sent = true;
            fail_once();
            if (!wait_seconds(generation, poll_wait_seconds(settings.poll_interval_s, failures))) return;
            continue;
        }
        if (!panel.primeQuests.empty() && env_.translate && wants_translation(settings_tree())) {
            env_.translate(panel.primeQuests, *client);
        }
        struct Applied {
            double x, y;
            std::optional<double> heading;
        };
        // What the markers gave in this pass. It is kept so that the map page below can add a
        // missing heading without replacing the position.
        std::optional<Applied> applied;
        if (settings.use_map_position && origin && player_id) {
            auto marker = fetch_marker_position(*client, *origin, *player_id, *cookie, steam_id);
            if (!current(generation)) return;
            // There are three outcomes: a failed request is logged, an answer without a marker is
            // passed over in silence, and a marker is used. The first two leave applied empty, so
            // the map page is read instead.
            if (!marker) {
                logger()->warn("vornpilot markers api failed: {}", marker.error());
            } else if (*marker) {
                // A marker proves that the live map is there, but a missing one does not prove the
                // opposite. Only the map page below can set live to false.
                if (live != true) {
                    live = true;
                    if (!current(generation)) return;
                    set_live_map_available(true);
                }
                const double x = (*marker)->y;
                const double y = (*marker)->x;
                logger()->debug("vornpilot markers api: {:.0f},{:.0f} cm", x, y);
                if (env_.move_to && current(generation)) env_.move_to(x, y, 0.0, (*marker)->heading_deg);
                applied = Applied{x, y, (*marker)->heading_deg};
            }
        }
        // With the map position in use, the page is skipped only if the marker gave both position
        // and heading: a marker without heading still costs a read. With it off, the page is read
        // until live is known and then left alone.
        const bool read_map = settings.use_map_position ? !(applied && applied->heading && live.has_value())
                                                         : !live.has_value();
        if (read_map) {
            auto map_page = vornpilot_get_with_cookie(*client, domain, "/map", *cookie);
            if (!current(generation)) return;
            if (!map_page) {
                logger()->warn("vornpilot /map fetch failed: {}", map_page.error());
            } else {
                MapPanel map = parse_map_page(*map_page);
                const bool available = !map.mapDisabled;
                if (live != available) {
                    if (!current(generation)) return;
                    set_live_map_available(available);
                    live = available;
                }
                if (settings.use_map_position) {
                    // Without a marker, position and heading both come from the page. With a
                    // marker that lacks a heading, its position is sent again together with the
                    // page's heading.
                    if (!applied) {
                        apply_map_page_position(generation, map);
                    } else if (!applied->heading && map.headingDeg && env_.move_to && current(generation)) {
                        env_.move_to(applied->x, applied->y, 0.0, map.headingDeg);
                    }
                }
                update.map = std::move(map);
            }
        }
        update.fetchedAtMs = now_ms();
        update.player = std::move(panel);
        update.liveMapAvailable = live;
        if (!publish(generation, std::move(update))) return;
        // The "/me" page alone decides whether a pass succeeded. Failed marker or map requests are
        // logged and neither count as failures nor lengthen the wait.
        auth_expired_sent = false;
        failures = 0;
        if (!wait_seconds(generation, poll_wait_seconds(settings.poll_interval_s, failures))) return;
    }
}

base::OrderedJson TrackingClient::session_state() const {
    const auto settings = config();
    // Tells only that a token is stored, not that the service still accepts it, and is filled in
    // whichever mode is active. loggedIn likewise rests on the stored credential of the active
    // mode.
    const bool token_present = env_.files && env_.files->load_token().has_value();
    bool logged_in = false;
    if (token_mode(settings)) {
        logged_in = token_present;
    } else if (!settings.domain.empty() && env_.files) {
        logged_in = env_.files->cookie_for(settings.domain).has_value();
    }
    auto last = env_.board->last();
    base::OrderedJson out = base::OrderedJson::object();
    out["loggedIn"] = logged_in;
    out["authMode"] = settings.auth_mode;
    out["tokenPresent"] = token_present;
    out["lastUpdate"] = last ? write_dino_update(*last) : base::OrderedJson(nullptr);
    return out;
}

base::Status TrackingClient::end_session() {
    const auto settings = config();
    // The poller is stopped before its credential is taken away. Only the credential of the active
    // mode is removed, and when that fails the error is returned before "enabled" is cleared.
    stop_poller();
    if (env_.files) {
        base::Status removed = base::ok();
        if (token_mode(settings)) {
            removed = env_.files->delete_token();
        } else if (!settings.domain.empty()) {
            removed = env_.files->remove_cookie(settings.domain);
        }
        if (!removed) return removed;
    }
    apply_patch(base::Json{{"vornpilot", base::Json{{"enabled", false}}}});
    return base::ok();
}

namespace {

// A cookie header as pasted: "name=value; ..." stays, a bare value becomes the site's sign-in
// cookie.
std::string cookie_header(std::string_view pasted) {
    auto text = base::trim_unicode(pasted);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    while (!text.empty() && text.front() == ';') text.remove_prefix(1);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    text = base::trim_unicode(text);
    const auto eq = text.find('=');
    // Text counts as named when 1 to 63 letters, digits, "-" or "_" stand before the first "=". So
    // "sid=1; b=2" stays as it is, while "a.b=c" has a dot in that place and becomes
    // "vornpilot_player=a.b=c".
    bool named = eq != std::string_view::npos && eq >= 1 && eq <= 63;
    for (std::size_t i = 0; named && i < eq; ++i) {
        const char c = text[i];
        named = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    }
    return named ? std::string(text) : fmt::format("vornpilot_player={}", text);
}

}  // namespace

base::Status TrackingClient::login_with_cookie(std::string_view domain, std::string_view cookie) {
    // The cleaned address is used for the request, as the key of the stored cookie and as the
    // domain setting. All three must be the same text, because map_poll() looks the cookie up by
    // the setting.
    std::string address(base::trim_unicode(domain));
    while (!address.empty() && address.back() == '/') address.pop_back();
    if (!site_origin(address)) return base::fail("URL: not an absolute URL with a host");
    // https, or plain http to this machine only (as the origins allow).
    if (!base::http::check_url_allowed(address)) return base::fail("invalid-url");
    const std::string header = cookie_header(cookie);
    auto client = tracking_http_client();
    if (!client) return base::fail(std::move(client.error()));
    auto page = vornpilot_get_with_cookie(*client, address, "/me", header);
    if (!page) return base::fail(std::move(page.error()));
    // A fetched page is not yet proof of a sign-in, so its content is checked too. Nothing has
    // been stored up to this point, and a refused cookie leaves the current session as it was.
    if (!is_logged_in_page(*page)) return base::fail("invalid-cookie");
    if (auto kept = keep_cookie(address, header); !kept) return kept;
    complete_cookie_sign_in(address);
    return base::ok();
}

base::Status TrackingClient::keep_cookie(const std::string& address, const std::string& header) {
    if (!env_.files) return base::fail("no key store");
    return env_.files->set_cookie(address, header);
}

void TrackingClient::complete_cookie_sign_in(const std::string& address) {
    // The mode too: after a token sign-in the client would otherwise stay in token mode.
    apply_patch(base::Json{{"vornpilot", base::Json{{"enabled", true}, {"domain", address}, {"auth_mode", "legacy"}}}});
    // start_poller() has to come after the patch, since it picks the kind of thread and the domain
    // from the settings, and after keep_cookie(), since the thread reads the cookie back from the
    // store.
    emit(kLoginOkEvent, base::OrderedJson(address));
    start_poller();
}

base::Status TrackingClient::keep_token(const OverlayToken& token) {
    if (!env_.files) return base::fail("no key store");
    return env_.files->save_token(token);
}

void TrackingClient::complete_token_sign_in() {
    // The domain setting is left alone: token mode talks to env_.origin, which is also what the
    // event carries.
    apply_patch(base::Json{{"vornpilot", base::Json{{"enabled", true}, {"auth_mode", "token"}}}});
    emit(kLoginOkEvent, base::OrderedJson(env_.origin));
    start_poller();
}

void TrackingClient::emit(const char* name, const base::OrderedJson& payload) {
    if (env_.events) env_.events->emit_direct(name, payload);
}

base::Status TrackingClient::login_with_overlay_token(std::string_view text) {
    auto parsed = parse_token_text(text);
    if (!parsed) return base::fail("invalid-token");
    auto client = tracking_http_client();
    if (!client) return base::fail(std::move(client.error()));
    // The Steam id named in the link wins; the one in the service's answer only fills a gap. It
    // may stay empty, for example when a bare token is answered with NotFound.
    std::string steam_id = parsed->sid;
    auto me = fetch_overlay_me(*client, env_.origin, parsed->token);
    if (me) {
        if (steam_id.empty() && me->steamId) steam_id = *me->steamId;
    } else if (me.error().kind == ApiError::Kind::Unauthorized) {
        return base::fail("invalid-token");
    } else if (me.error().kind != ApiError::Kind::NotFound) {
        return base::fail(me.error().display());
    }
    if (auto saved = keep_token(OverlayToken{parsed->token, steam_id}); !saved) return saved;
    complete_token_sign_in();
    return base::ok();
}

}  // namespace thevorn_overlay_lib::vornpilot
