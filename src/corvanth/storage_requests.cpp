/*
 * Turns platform requests into typed results, with error texts that say which stage failed: the
 * transport, the HTTP status or the parse. The two reads check the status here and then parse the
 * decoded body, while a storage action leaves the judging of its answer to `platform_error_text`.
 * No state is kept between calls, so each one needs the site and token passed in.
 */
#include "corvanth/storage_requests.hpp"

#include <fmt/format.h>

#include <utility>

#include "corvanth/json_value_reader.hpp"
#include "corvanth/platform_answers.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

bool success(int status) { return status >= 200 && status <= 299; }

}  // namespace

base::Result<StoragePayload> fetch_storage(const PlatformSite& site, std::string_view token, bool force) {
    auto response = platform_get(site, force ? "/api/me/storage?sync=1" : "/api/me/storage", token);
    if (!response) return base::fail(std::move(response.error()));
    // Decoded before the status is checked, because the error for a failed status quotes the body
    // too.
    const std::string text = decode_body_text(response->body);
    if (!success(response->status)) {
        return base::fail(fmt::format("storage HTTP {}: {}", status_line(response->status), text));
    }
    auto payload = read_storage_payload(text);
    if (!payload) return base::fail("storage parse: " + payload.error());
    return payload;
}

// The ranges are spelled out instead of using the locale-dependent `isalpha`, so "/", ".", "%" and
// every non-ASCII byte are refused.
bool storage_action_word_allowed(std::string_view action) {
    if (action.empty() || action.size() > 64) return false;
    for (const char c : action) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_') return false;
    }
    return true;
}

base::Result<base::Json> storage_action(const PlatformSite& site, std::string_view token, std::string_view action,
                                        const std::string& slot, const std::optional<std::string>& mode) {
    // Must come before the path is built: the word is appended to it as it stands, without
    // escaping.
    if (!storage_action_word_allowed(action)) return base::fail("unsupported storage action");
    base::Json body{{"slot", slot}};
    // Without a mode the key is left out of the body altogether, not sent as null.
    if (mode) body["mode"] = *mode;
    auto response = platform_post_action(site, "/api/me/storage/" + std::string(action), token, body);
    if (!response) return base::fail(std::move(response.error()));
    return platform_error_text(*response, "storage action failed");
}

base::Result<base::Json> fetch_feed(const PlatformSite& site, std::string_view token, std::uint64_t after,
                                    std::uint64_t since) {
    auto response = platform_get(site, fmt::format("/api/me/feed?after={}&since={}", after, since), token);
    if (!response) return base::fail(std::move(response.error()));
    if (!success(response->status)) return base::fail(fmt::format("feed HTTP {}", status_line(response->status)));
    auto value = read_json_value(decode_body_text(response->body));
    if (!value) return base::fail("feed parse: " + value.error());
    return value;
}

}  // namespace thevorn_overlay_lib::corvanth
