/*
 * Reads the player's garage from the overlay API and sends the garage actions to it. Sell, rename
 * and restore first turn the id into a path with garage_action_path; they and park then pass
 * through run_garage_command, which asks the sources for the token and the client, and
 * send_garage_command posts the action and polls its status. Failures travel as texts in
 * base::Result. Nothing is kept between calls, and the polling blocks the calling thread.
 */
#include "vornpilot/garage.hpp"

#include <utility>

#include <fmt/format.h>

#include "vornpilot/service_client.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

// Null both for a missing key and for a value that is not an object, so callers need no type check
// first. The pointer leads into `value` and must not outlive it.
const base::Json* member(const base::Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Only a JSON true counts: 1 or "true" gives false, just like a missing key.
bool flag_or_false(const base::Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

}  // namespace

// Settings that are missing or of another type keep the defaults of OverlayGarage, while `dinos`
// is copied whatever its type.
OverlayGarage overlay_garage_from_answer(const base::Json& answer) {
    OverlayGarage garage;
    if (const auto* dinos = member(answer, "dinos")) garage.dinos = *dinos;
    if (const auto* settings = member(answer, "settings")) {
        garage.sellingEnabled = flag_or_false(member(*settings, "sellingEnabled"));
        garage.liveSwap = flag_or_false(member(*settings, "liveSwap"));
        if (const auto* currency = member(*settings, "currencyName"); currency != nullptr && currency->is_string()) {
            garage.currencyName = currency->get<std::string>();
        }
    }
    return garage;
}

base::OrderedJson serialize_garage_state(const OverlayGarage& garage) {
    base::OrderedJson out = base::OrderedJson::object();
    // The dinos are the service's own JSON: parsed again as ordered they keep their key order.
    out["dinos"] = base::OrderedJson::parse(garage.dinos.dump());
    out["sellingEnabled"] = garage.sellingEnabled;
    out["liveSwap"] = garage.liveSwap;
    out["currencyName"] = garage.currencyName ? base::OrderedJson(*garage.currencyName) : base::OrderedJson(nullptr);
    return out;
}

std::string percent_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // A plain char may be signed, and 0xC3 would then be negative and index before the table.
        // As unsigned its halves are 12 and 3, which gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                                byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        }
    }
    return out;
}

base::Result<std::string> garage_action_path(std::string_view id, std::string_view action) {
    // Dot segments survive encoding ("." is unreserved) and a URL parser would resolve them.
    if (id.empty() || id == "." || id == "..") return base::fail("invalid-id");
    // `action` goes in unencoded, so it has to be a plain path segment like the literals below.
    // The id "a/b" with "sell" ends in "garage/a%2Fb/sell".
    return fmt::format("/api/overlay/garage/{}/{}", percent_encode_component(id), action);
}

base::Result<OverlayGarage> fetch_garage(const GarageSources& sources) {
    const auto token = sources.token();
    if (!token) return base::fail("not-logged-in");
    auto client = sources.client();
    if (!client) return base::fail(std::move(client.error()));
    auto answer = overlay_api_request(*client, sources.origin, "GET", "/api/overlay/garage", *token);
    if (!answer) return base::fail(answer.error().display());
    return overlay_garage_from_answer(*answer);
}

base::Result<base::Json> run_garage_command(const GarageSources& sources, const std::string& path, const base::Json& body) {
    const auto token = sources.token();
    if (!token) return base::fail("not-logged-in");
    auto client = sources.client();
    if (!client) return base::fail(std::move(client.error()));
    return send_garage_command(*client, sources.origin, *token, path, body,
                               sources.clock != nullptr ? *sources.clock : base::system_clock());
}

base::Result<base::Json> send_garage_command(const base::http::Client& client, std::string_view origin,
                                             std::string_view token, std::string_view path, const base::Json& body,
                                             base::Clock& clock) {
    auto answer = overlay_api_request(client, origin, "POST", path, token, body);
    if (!answer) return base::fail(answer.error().display());
    // An error text in the answer fails the action even though the request itself went through; it
    // is looked for before the command id.
    if (const auto* error = member(*answer, "error"); error != nullptr && error->is_string()) {
        return base::fail(error->get<std::string>());
    }
    const auto* command = member(*answer, "commandId");
    // Without a command id there is nothing to wait for: the POST's own answer is the result.
    if (command == nullptr || !command->is_string()) return std::move(*answer);
    const auto status_path =
        fmt::format("/api/overlay/garage/status?id={}", percent_encode_component(command->get<std::string>()));
    // Each round waits before it asks, so the first status is read 1.5 s after the POST. 40 rounds
    // of 1500 ms make 60 s of waiting, plus the time of the requests.
    for (int poll = 0; poll < kGarageStatusPolls; ++poll) {
        clock.sleep_for(kGarageStatusWait);
        auto status = overlay_api_request(client, origin, "GET", status_path, token);
        if (!status) return base::fail(status.error().display());
        const auto* state = member(*status, "status");
        // An answer without a status text uses up one round, as does a text other than "done" and
        // "failed".
        if (state == nullptr || !state->is_string()) continue;
        if (*state == "done") return std::move(*status);
        if (*state == "failed") {
            const auto* error = member(*status, "error");
            return base::fail(error != nullptr && error->is_string() ? error->get<std::string>() : std::string("failed"));
        }
    }
    // Says only that no end was seen in time; the service may still finish the command later.
    return base::fail("timeout");
}

base::Result<base::Json> garage_park(const GarageSources& sources) {
    return run_garage_command(sources, "/api/overlay/garage/park", base::Json{{"step", "start"}});
}

base::Result<base::Json> garage_sell(const GarageSources& sources, std::string_view id) {
    auto path = garage_action_path(id, "sell");
    // The id is checked before the token is asked for, so a bad id gives "invalid-id" even when
    // nobody is logged in.
    if (!path) return base::fail(std::move(path.error()));
    return run_garage_command(sources, *path, base::Json::object());
}

base::Result<base::Json> garage_rename(const GarageSources& sources, std::string_view id, std::string name) {
    auto path = garage_action_path(id, "rename");
    if (!path) return base::fail(std::move(path.error()));
    return run_garage_command(sources, *path, base::Json{{"name", std::move(name)}});
}

base::Result<base::Json> garage_restore(const GarageSources& sources, std::string_view id) {
    auto path = garage_action_path(id, "restore");
    if (!path) return base::fail(std::move(path.error()));
    return run_garage_command(sources, *path, base::Json::object());
}

}  // namespace thevorn_overlay_lib::vornpilot
