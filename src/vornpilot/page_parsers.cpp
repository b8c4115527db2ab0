/*
 * Gets the player's figures, map position and identity out of the service's web pages, JSON
 * answers and sign-in cookie. The page parsers load the HTML into a document and walk it with
 * callbacks that return false to stop; numbers found in page text go through parse_page_number.
 * Marker positions take another path: fetch_marker_position requests the JSON with the cookie and
 * hands the body to read_marker_answer, which picks the player's marker. Nothing is kept between
 * calls except one compiled regex.
 */
#include "vornpilot/page_parsers.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "corvanth/json_value_reader.hpp"
#include "corvanth/species_key.hpp"
#include "vornpilot/body_text.hpp"
#include "vornpilot/html_document.hpp"
#include "vornpilot/service_client.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

// Removes every trailing slash, so that appending a path such as "/api/version" leaves a single
// slash at the joint.
std::string trim_address(std::string_view address) {
    std::string text(address);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

bool is_tag(HtmlNode node, std::string_view name) { return base::ascii_iequals(tag_name(node), name); }

// Trims the ends and drops the commas, so " 1,250 " becomes "1250". The result always holds a
// text; an empty one is turned into an absent number later, by parse_page_number.
std::optional<std::string> remove_commas(std::string_view text) {
    std::string out;
    for (char c : base::trim_unicode(text)) {
        if (c != ',') out += c;
    }
    return out;
}

// Looks for a span whose text is exactly the label, then takes the first "font-medium" span
// anywhere under the label's parent. The value is thus found by its nearness to the label and not
// by its position in the page.
std::optional<std::string> labelled_value_text(HtmlNode root, std::string_view label) {
    std::optional<std::string> result;
    bool ended = false;
    for_each_descendant(root, [&](HtmlNode span) {
        if (!is_tag(span, "span") || element_text(span) != label) return true;
        HtmlNode parent = parent_of(span);
        if (!is_element(parent)) {
            ended = true;
            return false;
        }
        for_each_descendant(parent, [&](HtmlNode candidate) {
            if (is_tag(candidate, "span") && has_class(candidate, "font-medium")) {
                result = element_text(candidate);
                return false;
            }
            return true;
        });
        // A matching label without a value beside it does not end the search; the walk goes on to
        // the next span with the same text.
        return !result.has_value();
    });
    if (ended) return std::nullopt;
    return result;
}

// Compiled once, on first use. "translate(120.5, 88) rotate(45)" gives the groups 120.5, 88 and
// 45; without the rotate part the translate still matches and the third group stays unset.
const base::Regex& marker_transform_regex() {
    static const base::Regex regex = [] {
        auto compiled = base::Regex::compile(
            R"(translate\(\s*(-?[\d.]+)[ ,]+(-?[\d.]+)\s*\)(?:\s*rotate\(\s*(-?[\d.]+)\s*\))?)");
        return std::move(*compiled);
    }();
    return regex;
}

// URL-safe base64 up to the first "="; none for a character outside the alphabet.
std::optional<std::string> decode_base64_url(std::string_view text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '-') value = 62;
        else if (c == '_') value = 63;
        else return std::nullopt;
        // Each character adds six bits, and a byte is taken from the top as soon as eight are
        // waiting. For "ey" the values are 30 and 50, the buffer is 1970, and shifting out the
        // four spare bits gives 123, which is "{". Older bits need no clearing because the mask
        // below keeps only the wanted byte.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Fewer than eight bits may remain here; they are dropped, which is why text without padding
    // decodes too.
    return out;
}

}  // namespace

// Checks the whole text against the accepted form before strtod sees it, because strtod alone
// would also take leading spaces, hexadecimal and trailing text. Nothing is trimmed here, so
// callers must remove white space, commas and percent signs first.
std::optional<double> parse_page_number(std::string_view text) {
    const std::string lower = base::ascii_lower(text);
    std::string_view body = lower;
    std::string_view unsigned_part = body;
    if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) unsigned_part.remove_prefix(1);
    // These words are accepted with or without a sign, so a caller can receive a value that is not
    // finite.
    if (unsigned_part == "inf" || unsigned_part == "infinity" || unsigned_part == "nan") {
        const double value = unsigned_part == "nan" ? std::nan("") : INFINITY;
        return body[0] == '-' ? -value : value;
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < unsigned_part.size() && std::isdigit(static_cast<unsigned char>(unsigned_part[i]))) ++i, ++digits;
    if (i < unsigned_part.size() && unsigned_part[i] == '.') {
        ++i;
        while (i < unsigned_part.size() && std::isdigit(static_cast<unsigned char>(unsigned_part[i]))) ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and an empty text
    // do not.
    if (digits == 0) return std::nullopt;
    if (i < unsigned_part.size() && unsigned_part[i] == 'e') {
        ++i;
        if (i < unsigned_part.size() && (unsigned_part[i] == '+' || unsigned_part[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < unsigned_part.size() && std::isdigit(static_cast<unsigned char>(unsigned_part[i]))) ++i, ++exponent;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (exponent == 0) return std::nullopt;
    }
    if (i != unsigned_part.size()) return std::nullopt;
    // The copy supplies the terminating zero that strtod needs. A number too large for a double,
    // such as "1e999", comes back as infinity and not as none.
    return std::strtod(std::string(body).c_str(), nullptr);
}

// The two sides are parsed independently, so "? / 2,000" has no current value but a max of 2000.
// The raw text is kept unchanged in either case.
StatValue parse_stat_value(std::string_view text) {
    StatValue value;
    value.raw = std::string(text);
    const auto first = text.find('/');
    const auto current_text = text.substr(0, first);
    if (auto cleaned = remove_commas(current_text)) value.current = parse_page_number(*cleaned);
    if (first != std::string_view::npos) {
        auto rest = text.substr(first + 1);
        // Cuts at a second slash, so "1/2/3" gives 1 and 2 and the rest is ignored.
        rest = rest.substr(0, rest.find('/'));
        if (auto cleaned = remove_commas(rest)) value.max = parse_page_number(*cleaned);
    }
    return value;
}

// Each part of the panel is searched for separately, so a heading or label missing from the page
// leaves only its own fields unset.
PlayerPanel parse_stats_page(std::string_view html) {
    HtmlDocument document(html);
    const HtmlNode root = document.root();
    PlayerPanel panel;
    bool h1_seen = false;
    bool online_seen = false;
    for_each_descendant(root, [&](HtmlNode node) {
        if (!h1_seen && is_tag(node, "h1")) {
            // Set before the text is examined: only the first h1 counts, and if it is empty the
            // name stays absent even when another h1 follows.
            h1_seen = true;
            auto text = element_text(node);
            if (!text.empty()) panel.dinoName = std::move(text);
        }
        if (!online_seen && is_tag(node, "span")) {
            const auto text = element_text(node);
            if (text == "Online" || text == "Offline") {
                online_seen = true;
                panel.online = text == "Online";
            }
        }
        // One walk serves both searches and ends as soon as both have been settled.
        return !(h1_seen && online_seen);
    });
    if (auto growth = labelled_value_text(root, "Growth")) {
        // number is a view into the growth text, so it must be parsed before that text is moved
        // into the panel below. "75%" gives growthPct 75 and keeps "75%" as growth.
        std::string_view number = base::trim_unicode(*growth);
        while (!number.empty() && number.back() == '%') number.remove_suffix(1);
        panel.growthPct = parse_page_number(number);
        panel.growth = std::move(*growth);
    }
    if (auto text = labelled_value_text(root, "Health")) panel.health = parse_stat_value(*text);
    if (auto text = labelled_value_text(root, "Hunger")) panel.hunger = parse_stat_value(*text);
    if (auto text = labelled_value_text(root, "Thirst")) panel.thirst = parse_stat_value(*text);

    HtmlNode heading = nullptr;
    for_each_descendant(root, [&](HtmlNode node) {
        if ((is_tag(node, "h2") || is_tag(node, "h3")) && element_text(node) == "Prime progress") {
            heading = node;
            return false;
        }
        return true;
    });
    // The quests are the list items anywhere under the heading's parent, so items beside the
    // heading are found as well as those in deeper containers.
    if (heading != nullptr && is_element(parent_of(heading))) {
        for_each_descendant(parent_of(heading), [&](HtmlNode item) {
            if (!is_tag(item, "li")) return true;
            PrimeQuest quest;
            quest.text = element_text(item);
            for_each_descendant(item, [&](HtmlNode inner) {
                if (!is_tag(inner, "svg")) return true;
                const char* classes = attribute(inner, "class");
                // Only the first svg of an item decides. The class is matched as a substring, so
                // longer names that contain "lucide-check" also count as completed.
                quest.completed = classes != nullptr && std::string_view(classes).find("lucide-check") != std::string_view::npos;
                return false;
            });
            panel.primeQuests.push_back(std::move(quest));
            return true;
        });
    }
    // These figures come from a lookup by species name and not from the page; a name the lookup
    // does not know leaves them unset.
    if (panel.dinoName) {
        if (auto figures = corvanth::species_key(*panel.dinoName)) {
            panel.weightKg = figures->weight_kg;
            panel.biteForce = figures->bite_force;
            panel.sprintKmh = figures->sprint_kmh;
        }
    }
    return panel;
}

std::optional<MarkerTransform> parse_marker_transform(std::string_view transform) {
    auto match = marker_transform_regex().search(transform);
    if (!match) return std::nullopt;
    MarkerTransform out;
    // A coordinate is absent if its group did not take part in the match, and also if the group is
    // not a number: the pattern lets "1.2.3" through, and parse_page_number then refuses it.
    auto number = [&](std::size_t group) -> std::optional<double> {
        if (group >= match->groups.size() || !match->groups[group]) return std::nullopt;
        return parse_page_number(*match->groups[group]);
    };
    out.x = number(1);
    out.y = number(2);
    out.heading = number(3);
    return out;
}

MapPanel parse_map_page(std::string_view html) {
    MapPanel panel;
    // Searched in the raw text, ignoring ASCII case, before a document is built. The panel then
    // carries only the flag.
    if (base::ascii_lower(html).find("map is disabled") != std::string::npos) {
        panel.mapDisabled = true;
        return panel;
    }
    HtmlDocument document(html);
    HtmlNode you = nullptr;
    // The player's marker is recognised by its "You" label. The label must lie inside an svg at
    // some depth, so the same word elsewhere in the page is not taken for it.
    for_each_descendant(document.root(), [&](HtmlNode node) {
        if (!is_tag(node, "text")) return true;
        bool in_svg = false;
        for (HtmlNode up = parent_of(node); up != nullptr; up = parent_of(up)) {
            if (is_tag(up, "svg")) {
                in_svg = true;
                break;
            }
        }
        if (in_svg && element_text(node) == "You") {
            you = node;
            return false;
        }
        return true;
    });
    if (you == nullptr) return panel;
    HtmlNode group = parent_of(you);
    if (!is_element(group)) return panel;
    // The label and the marker's shape are expected under one parent; the first polygon there
    // carries the position and heading in its transform.
    HtmlNode polygon = nullptr;
    for_each_descendant(group, [&](HtmlNode node) {
        if (is_tag(node, "polygon")) {
            polygon = node;
            return false;
        }
        return true;
    });
    if (polygon != nullptr) {
        if (const char* transform = attribute(polygon, "transform")) {
            if (auto parsed = parse_marker_transform(transform)) {
                panel.x = parsed->x;
                panel.y = parsed->y;
                panel.headingDeg = parsed->heading;
            }
        }
    }
    for (HtmlNode up = parent_of(group); up != nullptr; up = parent_of(up)) {
        if (!is_tag(up, "svg")) continue;
        // The lowercase spelling is tried only when the mixed-case one is absent.
        const char* view_box = attribute(up, "viewBox");
        if (view_box == nullptr) view_box = attribute(up, "viewbox");
        if (view_box != nullptr) {
            std::vector<double> numbers;
            std::string_view rest(view_box);
            while (!rest.empty()) {
                std::size_t start = 0;
                while (start < rest.size() && base::is_unicode_white_space(static_cast<unsigned char>(rest[start]))) ++start;
                rest.remove_prefix(start);
                std::size_t end = 0;
                while (end < rest.size() && !base::is_unicode_white_space(static_cast<unsigned char>(rest[end]))) ++end;
                // Reached when only white space was left; without this exit the loop would go on
                // splitting nothing.
                if (end == 0) break;
                if (auto n = parse_page_number(rest.substr(0, end))) numbers.push_back(*n);
                rest.remove_prefix(end);
            }
            // Parts that are not numbers were skipped above, so the box is accepted only if
            // exactly four numbers remain: left, top, width and height.
            if (numbers.size() == 4) panel.viewBox = numbers;
        }
        // Only the nearest svg above the group is considered, even if it has no usable box,
        // because the marker's coordinates are measured in that one.
        break;
    }
    if (panel.x && panel.y && panel.viewBox) {
        const auto& box = *panel.viewBox;
        // A box without width or height would mean dividing by zero, so the percentages stay
        // absent while x and y are kept.
        if (box[2] != 0 && box[3] != 0) {
            // Subtracting the origin matters when the box does not start at zero: with "-500 -500
            // 1000 1000", x = 0 gives (0 + 500) / 1000 * 100 = 50. The result is not clamped, so a
            // marker outside the box falls below 0 or above 100.
            panel.pctX = (*panel.x - box[0]) / box[2] * 100.0;
            panel.pctY = (*panel.y - box[1]) / box[3] * 100.0;
        }
    }
    return panel;
}

base::Result<std::string> vornpilot_get_with_cookie(const base::http::Client& client, std::string_view address,
                                                    std::string_view path, std::string_view cookie) {
    base::http::Request request;
    request.url = trim_address(address) + std::string(path);
    request.headers = {{"Cookie", std::string(cookie)}};
    auto response = client.send(request);
    if (!response) return base::fail(std::move(response.error()));
    // The body is decoded before the status is checked, so an answer whose text cannot be decoded
    // reports that error even if its status is also a failure.
    auto text = body_text(response->body, response->header("Content-Type"));
    if (!text) return base::fail(std::move(text.error()));
    if (response->status < 200 || response->status > 299) {
        return base::fail(fmt::format("GET {} -> HTTP {}", path, status_words(response->status)));
    }
    return std::move(*text);
}

// Separates an answer without a position from a malformed one. Anything but an object with "ok"
// true succeeds with none, whereas "ok" true without a markers array is an error.
base::Result<std::optional<MarkerPosition>> read_marker_answer(std::string_view body,
                                                               const std::optional<std::string>& steam_id) {
    auto value = corvanth::read_json_value(body);
    if (!value) return base::fail(std::move(value.error()));
    using None = std::optional<MarkerPosition>;
    if (!value->is_object()) return None{};
    const auto ok = value->find("ok");
    if (ok == value->end() || !ok->is_boolean() || !ok->get<bool>()) return None{};
    const auto markers = value->find("markers");
    if (markers == value->end() || !markers->is_array()) return base::fail("no markers array");
    const base::Json* chosen = nullptr;
    auto text_member = [](const base::Json& marker, const char* key) -> std::optional<std::string> {
        if (!marker.is_object()) return std::nullopt;
        auto it = marker.find(key);
        if (it == marker.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (steam_id && !markers->empty()) {
        for (const auto& marker : *markers) {
            // A marker without a text steamId yields none, which never equals the wanted id. If no
            // marker matches, the search falls through to the label below.
            if (text_member(marker, "steamId") == *steam_id) {
                chosen = &marker;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        for (const auto& marker : *markers) {
            if (text_member(marker, "label") == std::string("You")) {
                chosen = &marker;
                break;
            }
        }
    }
    // A lone marker is taken as the player's whatever its id or label; with several unmatched
    // markers none is chosen, since any pick would be a guess.
    if (chosen == nullptr && markers->size() == 1) chosen = &(*markers)[0];
    if (chosen == nullptr || !chosen->is_object()) return None{};
    const auto x = chosen->find("x");
    const auto y = chosen->find("y");
    if (x == chosen->end() || y == chosen->end() || !x->is_number() || !y->is_number()) return None{};
    MarkerPosition position{x->get<double>(), y->get<double>(), std::nullopt};
    if (auto yaw = chosen->find("yaw"); yaw != chosen->end() && yaw->is_number()) {
        // Turns the yaw by 90 degrees and brings it into the range from 0 up to 360. fmod keeps
        // the sign of its input, hence the correction: 300 gives 390 and then 30, while -100 gives
        // -10 and then 350.
        double heading = std::fmod(yaw->get<double>() + 90.0, 360.0);
        if (heading < 0) heading += 360.0;
        position.heading_deg = heading;
    }
    return None{position};
}

base::Result<std::optional<MarkerPosition>> fetch_marker_position(const base::http::Client& client,
                                                                  std::string_view origin, std::string_view player_id,
                                                                  std::string_view cookie,
                                                                  const std::optional<std::string>& steam_id) {
    auto body = vornpilot_get_with_cookie(client, origin, fmt::format("/api/p/{}/map/markers", player_id), cookie);
    // Request errors and malformed answers both reach the caller as errors; a success holding none
    // means that no position was found.
    if (!body) return base::fail(std::move(body.error()));
    return read_marker_answer(*body, steam_id);
}

// Takes the first "vornpilot_player" cookie and decodes the part of its value after the first dot,
// up to the next dot if there is one, as URL-safe base64 holding a JSON object. A step that does
// not fit gives none, so callers cannot tell a missing cookie from an unreadable one.
std::optional<std::string> steam_id_from_cookie(std::string_view cookie) {
    std::optional<std::string_view> value;
    std::size_t at = 0;
    // After the last piece, at is one past the size and the loop ends; an empty header takes one
    // pass and finds nothing.
    while (at <= cookie.size()) {
        auto end = cookie.find(';', at);
        if (end == std::string_view::npos) end = cookie.size();
        const auto piece = base::trim_unicode(cookie.substr(at, end - at));
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos && piece.substr(0, eq) == "vornpilot_player") {
            // Only the first "=" separates the name from the value, so padding inside the value is
            // kept.
            value = piece.substr(eq + 1);
            break;
        }
        at = end + 1;
    }
    if (!value) return std::nullopt;
    const auto dot = value->find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto segment = value->substr(dot + 1);
    segment = segment.substr(0, segment.find('.'));
    auto decoded = decode_base64_url(segment);
    if (!decoded || !base::is_valid_utf8(*decoded)) return std::nullopt;
    auto json = base::parse_json_lenient(*decoded);
    if (!json || !json->is_object()) return std::nullopt;
    const auto steam = json->find("steamId");
    if (steam == json->end() || !steam->is_string()) return std::nullopt;
    return steam->get<std::string>();
}

// Either text is enough. It is searched for in the raw body, so it also counts inside scripts or
// attributes.
bool is_logged_in_page(std::string_view body) {
    return body.find("/api/player/logout") != std::string_view::npos ||
           body.find("personaName") != std::string_view::npos;
}

// The HTTP status is not examined here; what counts is a JSON object with a text "buildId".
std::optional<std::string> fetch_build_id(const base::http::Client& client, std::string_view domain) {
    auto response = client.get(trim_address(domain) + "/api/version");
    if (!response) return std::nullopt;
    auto text = body_text(response->body, response->header("Content-Type"));
    if (!text) return std::nullopt;
    auto value = base::parse_json_lenient(*text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto id = value->find("buildId");
    if (id == value->end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

}  // namespace thevorn_overlay_lib::vornpilot
