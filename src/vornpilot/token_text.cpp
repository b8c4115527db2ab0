/*
 * Gets a sign-in token out of free text, which is either the token itself or a link that carries
 * it in its query.
 */
#include "vornpilot/token_text.hpp"

#include <utility>

#include "base/text.hpp"
#include "vornpilot/web_url.hpp"

namespace thevorn_overlay_lib::vornpilot {

std::optional<TokenQuery> token_query(std::string_view url) {
    auto parsed = parse_web_url(url);
    if (!parsed) return std::nullopt;
    TokenQuery found;
    if (!parsed->query) return found;
    for (auto& [name, value] : form_pairs(*parsed->query)) {
        // A later pair overwrites an earlier one: "token=a&token=b" gives "b".
        if (name == "token") found.token = std::move(value);
        if (name == "sid") found.sid = std::move(value);
    }
    return found;
}

std::optional<TokenText> parse_token_text(std::string_view text) {
    text = base::trim_unicode(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    // Once more, for white space that stood inside the quotes.
    text = base::trim_unicode(text);
    if (text.empty()) return std::nullopt;
    // Without "token=" the text counts as a bare token, unchecked here.
    if (text.find("token=") == std::string_view::npos) return TokenText{std::string(text), {}};
    auto query = token_query(text);
    if (!query || !query->token) return std::nullopt;
    return TokenText{std::move(*query->token), query->sid.value_or("")};
}

}  // namespace thevorn_overlay_lib::vornpilot
