#include "corvanth/platform_requests.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/text.hpp"
#include "corvanth/json_value_reader.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

base::http::Headers bearer_headers(std::string_view token) {
    return {{"Authorization", fmt::format("Bearer {}", token)}};
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `pos`, or of its longest valid start (at least
// one byte) when it is broken, as decoders replace a broken sequence by a single U+FFFD.
std::pair<std::size_t, bool> utf8_sequence(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead < 0x80) return {1, true};
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (lead == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        need = 2;
    } else if (lead == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (lead == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= text.size()) return {i, false};
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte) || byte < lo || byte > hi) return {i, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {need + 1, true};
}

}  // namespace

base::Result<base::http::Client> platform_http_client(std::chrono::milliseconds timeout) {
    base::http::ClientOptions options;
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
    request.url = site.base_url + std::string(path);
    request.headers = bearer_headers(token);
    request.headers.emplace_back(kOverlayVersionHeader, kOverlayVersion);
    return client->send(request);
}

base::Result<base::http::Response> platform_post_json(const PlatformSite& site, std::string_view path,
                                                      std::string_view token, const base::Json& body) {
    auto client = platform_http_client(site.request_timeout);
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

std::string decode_body_text(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    std::string text;
    text.reserve(body.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        const auto [length, valid] = utf8_sequence(body, pos);
        if (valid) {
            text.append(body.substr(pos, length));
        } else {
            text += "\xEF\xBF\xBD";
        }
        pos += length;
    }
    return text;
}

base::Json answer_value(const std::string& text) {
    if (auto value = read_json_value(text)) return std::move(*value);
    return base::Json{{"raw", text}};
}

base::Result<base::Json> platform_error_text(const base::http::Response& response, std::string_view default_text) {
    base::Json value = answer_value(decode_body_text(response.body));
    if (response.status >= 200 && response.status <= 299) return value;
    if (value.is_object()) {
        for (const char* member : {"message", "error"}) {
            const auto it = value.find(member);
            if (it == value.end()) continue;
            if (it->is_string()) return base::fail(it->get<std::string>());
            break;
        }
    }
    return base::fail(std::string(default_text));
}

}  // namespace thevorn_overlay_lib::corvanth
