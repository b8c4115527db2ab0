#pragma once
// The platform's sign-in records: who is signed in and what that user may do, the user record,
// the token file's content and the answer of the code exchange. Read strictly (exact keys,
// unknown keys skipped, a repeated key refused); written with every key, in declared order,
// an absent value as null.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::corvanth {

struct AuthUser {
    std::string id;
    std::string display_name;
    std::optional<std::string> discord_display_name;
    std::optional<std::string> steam_id;
    std::optional<std::string> steam_name;
    bool steam_verified = false;
    std::optional<std::string> avatar_url;
    bool operator==(const AuthUser&) const = default;
};

struct AuthState {
    bool logged_in = false;
    bool guild_member = false;
    bool on_corvanth_server = false;
    std::optional<AuthUser> user;
    std::optional<std::string> error;
    bool operator==(const AuthState&) const = default;
};

struct StoredToken {
    std::string token;
};

struct ExchangeResponse {
    std::string token;
    AuthUser user;
};

// Everything false, no user, no error.
AuthState signed_out_state();
// The signed-out state carrying `error`.
AuthState failure_state(std::string error);

base::Result<AuthUser> read_auth_user(const base::Json& value);
base::Result<AuthState> read_auth_state(std::string_view text);
base::Result<StoredToken> read_stored_token(std::string_view text);
base::Result<ExchangeResponse> read_exchange_response(std::string_view text);

base::OrderedJson write_auth_user(const AuthUser& user);
base::OrderedJson write_auth_state(const AuthState& state);
base::OrderedJson write_stored_token(const StoredToken& token);

}  // namespace thevorn_overlay_lib::corvanth
