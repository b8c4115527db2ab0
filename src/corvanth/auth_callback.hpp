#pragma once
// The platform's sign-in callback addresses: which announced deep links are sign-ins, and the
// one-time code of a callback. Addresses are parsed with libcurl's URL API; only the checks the
// callback needs beyond it (exact scheme and host, the form-decoded "code" pair) are ours.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::string_view kAuthCallbackScheme = "thevornzandri-map";
inline constexpr std::string_view kAuthCallbackHost = "auth";

enum class DeepLinkKind {
    PlatformSignIn,  // carries "code=" and "://auth"
    TokenSignIn,     // carries "token=" (the player-tracking sign-in)
};

struct DeepLink {
    DeepLinkKind kind;
    std::string address;  // the parsed, normalised form
};

// The sign-ins among the addresses of a "deep-link://new-url" payload (a JSON array of address
// texts), in order. A payload that is not such an array, or holds one address that does not
// parse, gives none at all.
std::vector<DeepLink> parse_auth_callback(const base::Json& payload);

// The normalised form of an address, or the parser's error text.
base::Result<std::string> normalise_address(std::string_view address);

// The code of a sign-in callback: the parser's error text, "bad-scheme", "bad-host" or
// "missing-code" otherwise. The value of the first pair named exactly "code", form-decoded;
// it may be empty. Error texts never hold the address or the code.
base::Result<std::string> callback_code(std::string_view address);

// application/x-www-form-urlencoded decoding: "+" as a space, "%XX" as its byte; a "%" not
// followed by two hex digits stays as it is.
std::string form_decode(std::string_view text);

}  // namespace thevorn_overlay_lib::corvanth
