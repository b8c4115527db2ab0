/*
 * Sends the garage, graveyard, features and pergaminos requests and turns each answer into JSON or
 * an error text. Calls made for a user pass the token to the shared platform functions, while the
 * public ones build a request that carries just the version header. Actions are compared with
 * fixed names before anything is sent. A transport error is returned as it is; after that the
 * status and body are judged by rules that differ between the groups, above all in whether the
 * body is parsed before the status is tested.
 */
#include "corvanth/garage_requests.hpp"

#include <fmt/format.h>

#include <utility>

#include "corvanth/json_value_reader.hpp"
#include "corvanth/platform_answers.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

bool success(int status) { return status >= 200 && status <= 299; }

// The id is put into a URL path without escaping, so it is limited to 1 to 64 ASCII letters,
// digits, "-" and "_". A "/", "?" or "%" would change the path's meaning.
bool plain_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    return true;
}

// The graveyard's reading: the body must be JSON even on success; a failed status takes its
// "message" (when present, a string or nothing) else its "error" string.
base::Result<base::Json> read_graveyard_answer(const base::http::Response& response, std::string_view parse_prefix,
                                               std::string_view default_text) {
    // Parsing comes before the status test, so a failed status with an HTML body is reported with
    // `parse_prefix` and not with the default text.
    auto value = read_json_value(decode_body_text(response.body));
    if (!value) return base::fail(fmt::format("{}: {}", parse_prefix, value.error()));
    if (success(response.status)) return value;
    if (value->is_object()) {
        // A `message` that is present but not a string blocks the fallback: {"message": null,
        // "error": "x"} ends in the default text, not in "x".
        if (const auto message = value->find("message"); message != value->end()) {
            if (message->is_string()) return base::fail(message->get<std::string>());
        } else if (const auto error = value->find("error"); error != value->end() && error->is_string()) {
            return base::fail(error->get<std::string>());
        }
    }
    return base::fail(std::string(default_text));
}

// Sends no token, so it also works while signed out. The status is left for the caller to judge.
base::Result<base::http::Response> public_get(const PlatformSite& site, std::string_view path) {
    auto client = platform_http_client(site.request_timeout);
    if (!client) return base::fail(std::move(client.error()));
    base::http::Request request;
    request.url = site.base_url + std::string(path);
    request.headers.emplace_back(kOverlayVersionHeader, kOverlayVersion);
    return client->send(request);
}

}  // namespace

base::Result<base::Json> fetch_platform_garage(const PlatformSite& site, std::string_view token) {
    auto response = platform_get(site, "/api/me/garage-test", token);
    if (!response) return base::fail(std::move(response.error()));
    return platform_error_text(*response, "garage request failed");
}

base::Result<base::Json> garage_action(const PlatformSite& site, std::string_view token, std::string_view action,
                                       const std::optional<std::string>& id) {
    std::string path;
    if (action == "park") {
        path = "/api/me/garage-test/park";
    } else if (action == "restore" && id && plain_id(*id)) {
        path = fmt::format("/api/me/garage-test/{}/restore", *id);
    } else {
        return base::fail("unsupported garage action");
    }
    auto response = platform_post_action(site, path, token, base::Json::object());
    if (!response) return base::fail(std::move(response.error()));
    return platform_error_text(*response, "garage action failed");
}

base::Result<base::Json> fetch_graveyard(const PlatformSite& site, std::string_view token, bool history) {
    auto response = platform_get(site, history ? "/api/me/graveyard/history" : "/api/me/graveyard", token);
    if (!response) return base::fail(std::move(response.error()));
    return read_graveyard_answer(*response, "graveyard parse", "graveyard request failed");
}

base::Result<base::Json> graveyard_action(const PlatformSite& site, std::string_view token, std::string_view action,
                                          const std::string& grave_id) {
    // The action becomes the last part of the path, so this comparison is what limits the
    // addresses that can be reached. The grave id travels in the JSON body and needs no `plain_id`
    // check.
    if (action != "revive" && action != "delete") return base::fail("unsupported graveyard action");
    auto response = platform_post_action(site, "/api/me/graveyard/" + std::string(action), token,
                                       base::Json{{"graveId", grave_id}});
    if (!response) return base::fail(std::move(response.error()));
    return read_graveyard_answer(*response, "graveyard action parse", "graveyard action failed");
}

base::Result<base::Json> fetch_features(const PlatformSite& site) {
    auto response = public_get(site, "/api/public/features");
    if (!response) return base::fail(std::move(response.error()));
    return platform_error_text(*response, "features request failed");
}

// `path` is appended to the base address as it stands, so query values must already be encoded.
base::Result<base::Json> fetch_pergaminos(const PlatformSite& site, std::string_view path) {
    auto response = public_get(site, path);
    if (!response) return base::fail(std::move(response.error()));
    // Here the status comes first: the body of a failed answer is not parsed, and the error holds
    // the status alone.
    if (!success(response->status)) return base::fail(fmt::format("pergaminos http {}", status_line(response->status)));
    return read_json_value(decode_body_text(response->body));
}

// Encodes byte by byte in the form style, where a space becomes "+": "a b&c" gives "a+b%26c". A
// letter outside ASCII becomes one escape for each UTF-8 byte, so "ñ" gives "%C3%B1".
std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // `char` may be signed, and a negative value would index outside `kHex`. As an unsigned
        // byte, 0xC3 splits into 12 and 3, which give "C" and "3".
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                          c == '-' || c == '.' || c == '_';
        if (keep) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// An empty section or entry is left out just like an absent one, and an entry may appear without a
// section. The category "a b" with the locale "es" and neither of them ends in
// "?cat=a+b&locale=es".
std::string pergaminos_page_path(std::string_view cat, const std::optional<std::string>& section,
                                 const std::optional<std::string>& entry, std::string_view locale) {
    std::string path = "/api/public/pergaminos/page?cat=" + form_encode(cat) + "&locale=" + form_encode(locale);
    if (section && !section->empty()) path += "&section=" + form_encode(*section);
    if (entry && !entry->empty()) path += "&entry=" + form_encode(*entry);
    return path;
}

base::Result<base::Json> fetch_pergaminos_page(const PlatformSite& site, std::string_view cat,
                                               const std::optional<std::string>& section,
                                               const std::optional<std::string>& entry, std::string_view locale) {
    return fetch_pergaminos(site, pergaminos_page_path(cat, section, entry, locale));
}

}  // namespace thevorn_overlay_lib::corvanth
