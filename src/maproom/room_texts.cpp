/*
 * Builds the JSON texts for the room websocket, cleans what users type, and recognises queued
 * texts by their wording. The templates are joined by hand from fixed fragments, with numbers
 * going through template_number and strings through json_string. The recognisers at the end
 * compare raw text and do not parse, so they depend on the member order and the missing spaces the
 * builders produce.
 */
#include "maproom/room_texts.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace thevorn_overlay_lib::maproom {

// For example 1e20 gives 100000000000000000000 and 2.0 gives 2. The longest finite double needs
// under 350 characters here, so the buffer has room to spare.
std::string template_number(double value) {
    if (!std::isfinite(value)) return "null";
    std::array<char, 512> buffer{};
    // Fixed notation without a precision is the shortest form that reads back to the value.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (written.ec != std::errc{}) return base::format_f64(value);
    return std::string(buffer.data(), written.ptr);
}

std::string json_string(std::string_view text) { return base::to_compact_json(base::Json(std::string(text))); }

std::string join_text(std::string_view code) {
    return std::string(R"({"type":"join","room":)") + json_string(code) + "}";
}

std::string mark_here_text(double lat, double lon, const std::optional<std::string>& label) {
    std::string out = R"({"type":"mark","action":"add","lat":)" + template_number(lat) + R"(,"long":)" +
                      template_number(lon);
    // Without a label the member is left out, not sent as null:
    // {"type":"mark","action":"add","lat":1.5,"long":-2}.
    if (label) out += R"(,"label":)" + json_string(*label);
    out += "}";
    return out;
}

std::string writer_text(const base::Json& message) { return base::to_compact_json(message); }

namespace {

// Starts with a comma, so it must follow a first member. A heading that is not finite is left out,
// while such an x or y is written as null.
std::string position_members(double x, double y, std::optional<double> heading) {
    std::string out = R"(,"lat":)" + template_number(x) + R"(,"long":)" + template_number(y);
    if (heading && std::isfinite(*heading)) out += R"(,"heading":)" + template_number(*heading);
    return out;
}

}  // namespace

std::string presence_update_text(double x, double y, std::optional<double> heading,
                                 const std::optional<std::string>& room_code) {
    std::string out = R"({"type":"presence_update")" + position_members(x, y, heading);
    if (room_code) out += R"(,"roomCode":)" + json_string(*room_code);
    out += "}";
    return out;
}

std::string position_text(double x, double y, std::optional<double> heading) {
    return R"({"type":"position")" + position_members(x, y, heading) + "}";
}

std::string preamble_voice_presence_text(std::string_view range) {
    return R"({"type":"voice_presence","active":true,"range":)" + json_string(range) + "}";
}

std::string normalize_voice_range(const std::optional<std::string>& range) {
    // The match is exact: "Far" or " far" gives "normal".
    if (range && (*range == "far" || *range == "near")) return *range;
    return "normal";
}

// Traced: " /maproom abc-123 " becomes "/MAPROOM ABC-123", then "ABC-123", then "ABC123".
std::optional<std::string> normalize_join_code(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode(text);
    // Full Unicode upper-casing: one character may become several (ß gives SS, ﬃ gives FFI).
    std::string upper;
    // Upper-casing comes before the prefix test, so a lower-case prefix is found too. The root
    // locale keeps the result independent of the system language.
    icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(upper);
    std::string_view rest = upper;
    if (rest.starts_with("/MAPROOM")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("MAPROOM")) {
        rest.remove_prefix(7);
    }
    rest = base::trim_unicode(rest);
    std::string code;
    for (const char c : rest) {
        // Works on bytes: those of a non-ASCII character fall in none of these ranges and are
        // dropped.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) code.push_back(c);
        // Stops at the seventh kept character, so a long pasted text is not read to its end.
        if (code.size() > 6) return std::nullopt;
    }
    if (code.size() != 6) return std::nullopt;
    return code;
}

bool is_join_or_create_text(std::string_view text) {
    // Needs type as the first member, which join_text and kCreateText give; writer_text sorts the
    // keys and would put room before it.
    return text.starts_with(R"({"type":"join",)") || text.starts_with(R"({"type":"create",)");
}

bool is_presence_text(std::string_view text) {
    return text.starts_with(R"({"type":"presence_update",)") || text.starts_with(R"({"type":"position",)");
}

// Searched anywhere because sorted keys can put other members before type. Quotes inside a string
// value are escaped, so such a value cannot match.
bool is_voice_text(std::string_view text) { return text.find(R"("type":"voice_)") != std::string_view::npos; }

}  // namespace thevorn_overlay_lib::maproom
