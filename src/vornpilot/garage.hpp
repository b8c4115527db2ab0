#pragma once
// The service's garage: the player's parked dinosaurs with the garage settings, and the four
// actions (park, sell, rename, restore). An action the service carries out later answers with a
// command id, whose status is polled until it is done or failed.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct OverlayGarage {
    base::Json dinos = base::Json::array();
    bool sellingEnabled = false;
    bool liveSwap = false;
    std::optional<std::string> currencyName;
};

OverlayGarage overlay_garage_from_answer(const base::Json& answer);
// {"dinos", "sellingEnabled", "liveSwap", "currencyName"} in that order.
base::OrderedJson serialize_garage_state(const OverlayGarage& garage);

inline constexpr int kGarageStatusPolls = 40;
inline constexpr std::chrono::milliseconds kGarageStatusWait{1500};

// What the garage reaches outside itself.
struct GarageSources {
    std::function<std::optional<std::string>()> token;
    std::function<base::Result<base::http::Client>()> client;
    std::string origin;
    base::Clock* clock = nullptr;  // the waits between status polls
};

// Every byte outside the URL's unreserved set percent-encoded, so an id stays one path segment
// (or one query value) whatever it holds.
std::string percent_encode_component(std::string_view text);
// "/api/overlay/garage/{id}/{action}"; "invalid-id" for an empty id, "." and "..".
base::Result<std::string> garage_action_path(std::string_view id, std::string_view action);

base::Result<OverlayGarage> fetch_garage(const GarageSources& sources);
base::Result<base::Json> run_garage_command(const GarageSources& sources, const std::string& path, const base::Json& body);
// The POST, then the status polls of a command the service runs later.
base::Result<base::Json> send_garage_command(const base::http::Client& client, std::string_view origin,
                                             std::string_view token, std::string_view path, const base::Json& body,
                                             base::Clock& clock);

// The four actions as the commands call them.
base::Result<base::Json> garage_park(const GarageSources& sources);
base::Result<base::Json> garage_sell(const GarageSources& sources, std::string_view id);
base::Result<base::Json> garage_rename(const GarageSources& sources, std::string_view id, std::string name);
base::Result<base::Json> garage_restore(const GarageSources& sources, std::string_view id);

}  // namespace thevorn_overlay_lib::vornpilot
