/*
 * Turns a site, a path and a bearer token into one HTTP request, and turns its response into a
 * JSON value or an error text. The GET and both POST forms build a new client per call through
 * platform_http_client, so they share no state. The two POST forms run through post_json and
 * differ only in how redirects are treated. A response body goes through decode_body_text, then
 * answer_value, and platform_error_text picks the result from the status.
 */
#include "corvanth/platform_requests.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/text.hpp"
#include "corvanth/json_value_reader.hpp"
#include "corvanth/platform_answers.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

base::http::Headers bearer_headers(std::string_view token) {
    return {{"Authorization", fmt::format("Bearer {}", token)}};
}

}  // namespace

base::Result<base::http::Client> platform_http_client(std::chrono::milliseconds timeout, bool follow_redirects) {
    base::http::ClientOptions options;
    if (!follow_redirects) options.max_redirects = 0;
    options.timeout = timeout;
    options.max_body_bytes = kPlatformBodyCap;
    options.same_origin_redirects = true;
    return base::http::Client::create(std::move(options));
}

base::Result<base::http::Response> platform_get(const PlatformSite& site, std::string_view path,
                                                std::string_view token) {
    auto client = platform_http_client(site.request_timeout);
    if (!client) return base::fail(std::move(client.error()));
    base::http::Request request;
    // Plain concatenation: base_url ends without a slash, so the path has to begin with one or it
    // would run into the host name.
    request.url = site.base_url + std::string(path);
    request.headers = bearer_headers(token);
    request.headers.emplace_back(kOverlayVersionHeader, kOverlayVersion);
    return client->send(request);
}

namespace {

base::Result<base::http::Response> post_json(const PlatformSite& site, std::string_view path, std::string_view token,
                                             const base::Json& body, bool follow_redirects) {
    auto client = platform_http_client(site.request_timeout, follow_redirects);
    if (!client) return base::fail(std::move(client.error()));
    base::http::Request request;
    request.method = "POST";
    request.url = site.base_url + std::string(path);
    request.headers = bearer_headers(token);
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back(kOverlayVersionHeader, kOverlayVersion);
    request.body = base::to_compact_json(body);
    return client->send(request);
}

}  // namespace

base::Result<base::http::Response> platform_post_json(const PlatformSite& site, std::string_view path,
                                                      std::string_view token, const base::Json& body) {
    return post_json(site, path, token, body, true);
}

base::Result<base::http::Response> platform_post_action(const PlatformSite& site, std::string_view path,
                                                        std::string_view token, const base::Json& body) {
    auto response = post_json(site, path, token, body, false);
    // A failed send skips this test and is returned as it is. 302 or 304 becomes an error, while
    // 200 and 404 go back to the caller as answers.
    if (response && response->status >= 300 && response->status <= 399) {
        return base::fail(fmt::format("redirect refused ({})", status_line(response->status)));
    }
    return response;
}

std::string decode_body_text(std::string_view body) {
    // read_json_value rejects a leading mark, so without this step a valid JSON answer would end
    // up under "raw".
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    return base::replace_invalid_utf8(body);
}

base::Json answer_value(const std::string& text) {
    if (auto value = read_json_value(text)) return std::move(*value);
    return base::Json{{"raw", text}};
}

base::Result<base::Json> platform_error_text(const base::http::Response& response, std::string_view default_text) {
    // A body that is not JSON becomes an object with only "raw", which has neither member looked
    // for below, so an HTML error page yields default_text.
    base::Json value = answer_value(decode_body_text(response.body));
    if (response.status >= 200 && response.status <= 299) return value;
    if (value.is_object()) {
        for (const char* member : {"message", "error"}) {
            const auto it = value.find(member);
            if (it == value.end()) continue;
            if (it->is_string()) return base::fail(it->get<std::string>());
            // A member that is present but not a string ends the search: {"message":5,"error":"x"}
            // gives default_text, whereas {"error":"x"} alone gives "x".
            break;
        }
    }
    return base::fail(std::string(default_text));
}

}  // namespace thevorn_overlay_lib::corvanth
