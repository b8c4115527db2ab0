#include "vornpilot/token_text.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/text.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a blank, "%xx" a byte; invalid UTF-8 replaced.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return base::replace_invalid_utf8(out);
}

}  // namespace

std::optional<TokenQuery> token_query(std::string_view url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    const std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    TokenQuery found;
    char* query = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_QUERY, &query, 0) != CURLUE_OK || query == nullptr) return found;
    const std::string raw(query);
    curl_free(query);
    std::size_t at = 0;
    while (at <= raw.size()) {
        auto end = raw.find('&', at);
        if (end == std::string::npos) end = raw.size();
        const std::string_view pair(raw.data() + at, end - at);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            const std::string name = form_decode(pair.substr(0, eq));
            const std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
            if (name == "token") found.token = value;
            if (name == "sid") found.sid = value;
        }
        at = end + 1;
    }
    return found;
}

std::optional<TokenText> parse_token_text(std::string_view text) {
    text = base::trim_unicode(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    text = base::trim_unicode(text);
    if (text.empty()) return std::nullopt;
    if (text.find("token=") == std::string_view::npos) return TokenText{std::string(text), {}};
    auto query = token_query(text);
    if (!query || !query->token) return std::nullopt;
    return TokenText{std::move(*query->token), query->sid.value_or("")};
}

}  // namespace thevorn_overlay_lib::vornpilot
