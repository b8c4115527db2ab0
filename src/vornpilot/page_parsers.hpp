#pragma once
// The service's web pages as cookie mode reads them: the player page, the map page, the
// markers endpoint and the Steam id inside the sign-in cookie. Parsers never fail: what the page
// does not yield stays absent.
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "vornpilot/dino_update.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct MarkerPosition {
    double x = 0.0;
    double y = 0.0;
    std::optional<double> heading_deg;
    bool operator==(const MarkerPosition&) const = default;
};

// GET address (trailing "/" removed) + path with the cookie; the body, or the client's text, or
// "GET {path} -> HTTP {status words}".
base::Result<std::string> vornpilot_get_with_cookie(const base::http::Client& client, std::string_view address,
                                                    std::string_view path, std::string_view cookie);

PlayerPanel parse_stats_page(std::string_view html);
MapPanel parse_map_page(std::string_view html);
// "1,250 / 2,000" -> 1250 and 2000; "75" -> 75 and no max.
StatValue parse_stat_value(std::string_view text);
// A whole decimal floating-point text (also inf, infinity, nan); none for anything else.
std::optional<double> parse_page_number(std::string_view text);

// Groups x, y and the optional rotate angle of a marker's transform.
struct MarkerTransform {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> heading;
};
std::optional<MarkerTransform> parse_marker_transform(std::string_view transform);

// From a markers answer: the player's marker (Steam id, else "You", else the only one).
base::Result<std::optional<MarkerPosition>> read_marker_answer(std::string_view body,
                                                               const std::optional<std::string>& steam_id);
base::Result<std::optional<MarkerPosition>> fetch_marker_position(const base::http::Client& client,
                                                                  std::string_view origin, std::string_view player_id,
                                                                  std::string_view cookie,
                                                                  const std::optional<std::string>& steam_id);

std::optional<std::string> steam_id_from_cookie(std::string_view cookie);
bool is_logged_in_page(std::string_view body);

// The site's build id from "/api/version" (no cookie); none on any failure.
std::optional<std::string> fetch_build_id(const base::http::Client& client, std::string_view domain);

}  // namespace thevorn_overlay_lib::vornpilot
