#pragma once
// A token as the user or a link hands it over: a bare token, or an absolute URL whose query
// holds "token" (and perhaps "sid", the player's Steam id).
#include <optional>
#include <string>
#include <string_view>

namespace thevorn_overlay_lib::vornpilot {

struct TokenText {
    std::string token;
    std::string sid;  // empty when the text names none
};

// The last "token" and "sid" values of an absolute URL's query (form-decoded), the URL read as
// browsers read it; none when the text is not an absolute URL. Either value may be missing.
struct TokenQuery {
    std::optional<std::string> token;
    std::optional<std::string> sid;
};
std::optional<TokenQuery> token_query(std::string_view url);

// Trimmed of white space and surrounding double quotes; a text holding "token=" must be an
// absolute URL with a "token" pair. None when no token can be read ("invalid-token").
std::optional<TokenText> parse_token_text(std::string_view text);

}  // namespace thevorn_overlay_lib::vornpilot
