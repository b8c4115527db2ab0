/*
 * Turns announced deep links into typed sign-ins and extracts the code from a callback address.
 * Addresses pass through libcurl's URL parser first, whose handles and texts are released by the
 * small owners below. Sorting links uses loose substring tests; callback_code then demands the
 * exact scheme and host before it reads the query.
 */
#include "corvanth/auth_callback.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace thevorn_overlay_lib::corvanth {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A text that libcurl allocated.
class CurlText {
public:
    CurlText() = default;
    // Copying is disabled because two owners of one pointer would free it twice.
    CurlText(const CurlText&) = delete;
    CurlText& operator=(const CurlText&) = delete;
    ~CurlText() { curl_free(text_); }
    // Gives libcurl the slot to write into. Use it once per object: a second write would lose the
    // first text without freeing it.
    char** out() { return &text_; }
    std::optional<std::string> value() const { return text_ ? std::optional<std::string>(text_) : std::nullopt; }

private:
    char* text_ = nullptr;
};

base::Result<UrlHandle> parse_url(std::string_view address) {
    UrlHandle handle(curl_url());
    if (!handle) return base::fail("out of memory");
    // libcurl needs a null-terminated string, which a string_view does not promise.
    const std::string text(address);
    // Our scheme is no scheme libcurl knows; nothing is guessed or added to the address.
    const auto code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return base::fail(curl_url_strerror(code));
    return handle;
}

// A part the address lacks, such as a query, is an error to libcurl and comes back as nullopt.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    CurlText text;
    if (curl_url_get(url, part, text.out(), 0) != CURLUE_OK) return std::nullopt;
    return text.value();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            // For "%41" this gives 4 * 16 + 1 = 65, the letter A. A cut-off "%4" at the end fails
            // the length test and is copied as it stands.
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            // With the loop's own step this passes the whole escape, so the plus decoded from
            // "%2B" is not read again as a space.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

base::Result<std::string> normalise_address(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return base::fail(std::move(url.error()));
    auto text = url_part(url->get(), CURLUPART_URL);
    if (!text) return base::fail("the address has no serialised form");
    return std::move(*text);
}

std::vector<DeepLink> parse_auth_callback(const base::Json& payload) {
    if (!payload.is_array()) return {};
    std::vector<std::string> addresses;
    for (const auto& element : payload) {
        if (!element.is_string()) return {};
        auto text = normalise_address(element.get<std::string>());
        // Links are built only after the whole array has parsed, so one bad address leaves no
        // partial result.
        if (!text) return {};
        addresses.push_back(std::move(*text));
    }
    std::vector<DeepLink> links;
    for (auto& address : addresses) {
        // The order matters: an address with "://auth" and both "code=" and "token=" counts as a
        // platform sign-in. One matching neither test is dropped.
        if (address.find("code=") != std::string::npos && address.find("://auth") != std::string::npos) {
            links.push_back({DeepLinkKind::PlatformSignIn, std::move(address)});
        } else if (address.find("token=") != std::string::npos) {
            links.push_back({DeepLinkKind::TokenSignIn, std::move(address)});
        }
    }
    return links;
}

base::Result<std::string> callback_code(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return base::fail(std::move(url.error()));
    // A missing part compares unequal to the expected text, so it is refused like a wrong one.
    if (url_part(url->get(), CURLUPART_SCHEME) != std::string(kAuthCallbackScheme)) return base::fail("bad-scheme");
    if (url_part(url->get(), CURLUPART_HOST) != std::string(kAuthCallbackHost)) return base::fail("bad-host");
    const std::string query = url_part(url->get(), CURLUPART_QUERY).value_or("");
    std::size_t start = 0;
    // In "a=1&code=x%20y" the first pass takes "a=1" and moves start to 4; the second returns "x
    // y". An empty query makes one pass over an empty pair, then start exceeds the size and the
    // loop ends.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view pair = std::string_view(query).substr(start, end - start);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            // The name is decoded before the comparison, so "c%6Fde=1" matches too. Without an
            // equals sign the whole pair is the name, and a bare "code" succeeds with an empty
            // value.
            const auto name = form_decode(pair.substr(0, equals));
            if (name == "code") {
                return form_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
            }
        }
        start = end + 1;
    }
    return base::fail("missing-code");
}

}  // namespace thevorn_overlay_lib::corvanth
