/*
 * Turns JSON text into the sign-in records and the records back into JSON. A reader stops at the
 * first field that fails and passes its error text up, so a caller gets either a complete record
 * or one message. The readers that take text share one strict parsing step that also demands an
 * object, while the user reader takes a parsed value because the user sits nested inside other
 * records. Small field helpers hold the rules for required, nullable and defaulted members. The
 * writers build ordered objects, so the order of their assignments is the order of the keys.
 */
#include "corvanth/auth_records.hpp"

#include <fmt/format.h>

#include <utility>

namespace thevorn_overlay_lib::corvanth {
namespace {

std::string missing(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string wrong_type(const base::Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", base::describe_json_value(value), expected);
}

base::Status expect_object(const base::Json& value, std::string_view name) {
    if (!value.is_object()) return base::fail(wrong_type(value, fmt::format("struct {}", name)));
    return base::ok();
}

// An explicit null counts as present, so it fails with the wrong-type text rather than the
// missing-field text. An empty string passes.
base::Result<std::string> required_text(const base::Json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end()) return base::fail(missing(key));
    if (!it->is_string()) return base::fail(wrong_type(*it, "a string"));
    return it->get<std::string>();
}

// Absent and null both succeed with an empty optional. A caller therefore tests the outer result
// for failure and the inner optional for absence; an empty string stays a present value.
base::Result<std::optional<std::string>> optional_text(const base::Json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return base::fail(wrong_type(*it, "a string"));
    return std::optional<std::string>(it->get<std::string>());
}

// `when_absent` covers a missing key alone. With a default of false, `{}` reads as false, but a
// null under the key is still refused as a wrong type.
base::Result<bool> flag(const base::Json& object, std::string_view key, std::optional<bool> when_absent) {
    const auto it = object.find(std::string(key));
    if (it == object.end()) {
        if (when_absent) return *when_absent;
        return base::fail(missing(key));
    }
    if (!it->is_boolean()) return base::fail(wrong_type(*it, "a boolean"));
    return it->get<bool>();
}

base::OrderedJson text_or_null(const std::optional<std::string>& text) {
    // Both branches name the JSON type because a bare nullptr beside a string would not give JSON
    // null.
    return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

// `name` serves the error text alone. The object check lets the field helpers look up keys at
// once; without it `[]` would be reported as a missing field instead of a wrong type.
base::Result<base::Json> strict_object(std::string_view text, std::string_view name) {
    auto value = base::parse_json_strict(text);
    if (!value) return base::fail(std::move(value.error()));
    if (auto object = expect_object(*value, name); !object) return base::fail(std::move(object.error()));
    return std::move(*value);
}

}  // namespace

AuthState signed_out_state() { return AuthState{}; }

AuthState failure_state(std::string error) {
    AuthState state;
    state.error = std::move(error);
    return state;
}

// The order of the reads decides which error is reported when several fields are wrong: `{}` fails
// on `id`, although `displayName` is missing too. The record is filled once all the reads have
// succeeded.
base::Result<AuthUser> read_auth_user(const base::Json& value) {
    if (auto object = expect_object(value, "AuthUser"); !object) return base::fail(std::move(object.error()));
    AuthUser user;
    auto id = required_text(value, "id");
    if (!id) return base::fail(std::move(id.error()));
    auto display_name = required_text(value, "displayName");
    if (!display_name) return base::fail(std::move(display_name.error()));
    auto discord = optional_text(value, "discordDisplayName");
    if (!discord) return base::fail(std::move(discord.error()));
    auto steam_id = optional_text(value, "steamId");
    if (!steam_id) return base::fail(std::move(steam_id.error()));
    auto steam_name = optional_text(value, "steamName");
    if (!steam_name) return base::fail(std::move(steam_name.error()));
    auto verified = flag(value, "steamVerified", false);
    if (!verified) return base::fail(std::move(verified.error()));
    auto avatar = optional_text(value, "avatarUrl");
    if (!avatar) return base::fail(std::move(avatar.error()));
    user.id = std::move(*id);
    user.display_name = std::move(*display_name);
    user.discord_display_name = std::move(*discord);
    user.steam_id = std::move(*steam_id);
    user.steam_name = std::move(*steam_name);
    user.steam_verified = *verified;
    user.avatar_url = std::move(*avatar);
    return user;
}

base::Result<AuthState> read_auth_state(std::string_view text) {
    auto value = strict_object(text, "AuthState");
    if (!value) return base::fail(std::move(value.error()));
    AuthState state;
    // The three flags have no default, so an answer that lacks one is an error and is not taken as
    // a plain "no".
    auto logged_in = flag(*value, "loggedIn", std::nullopt);
    if (!logged_in) return base::fail(std::move(logged_in.error()));
    auto member = flag(*value, "guildMember", std::nullopt);
    if (!member) return base::fail(std::move(member.error()));
    auto on_server = flag(*value, "onCorvanthServer", std::nullopt);
    if (!on_server) return base::fail(std::move(on_server.error()));
    state.logged_in = *logged_in;
    state.guild_member = *member;
    state.on_corvanth_server = *on_server;
    // An absent or null user leaves the optional empty whatever `loggedIn` says. The two are not
    // compared, so code that uses the user must test the optional itself.
    if (const auto it = value->find("user"); it != value->end() && !it->is_null()) {
        auto user = read_auth_user(*it);
        if (!user) return base::fail(std::move(user.error()));
        state.user = std::move(*user);
    }
    auto error = optional_text(*value, "error");
    if (!error) return base::fail(std::move(error.error()));
    state.error = std::move(*error);
    return state;
}

base::Result<StoredToken> read_stored_token(std::string_view text) {
    auto value = strict_object(text, "StoredToken");
    if (!value) return base::fail(std::move(value.error()));
    auto token = required_text(*value, "token");
    if (!token) return base::fail(std::move(token.error()));
    return StoredToken{std::move(*token)};
}

base::Result<ExchangeResponse> read_exchange_response(std::string_view text) {
    auto value = strict_object(text, "ExchangeResponse");
    if (!value) return base::fail(std::move(value.error()));
    auto token = required_text(*value, "token");
    if (!token) return base::fail(std::move(token.error()));
    const auto it = value->find("user");
    // The user is required here, unlike in the sign-in state: a missing key fails at this line,
    // and a null fails in `read_auth_user` as a wrong type.
    if (it == value->end()) return base::fail(missing("user"));
    auto user = read_auth_user(*it);
    if (!user) return base::fail(std::move(user.error()));
    return ExchangeResponse{std::move(*token), std::move(*user)};
}

// The keys must stay the same as those `read_auth_user` looks up. An absent value goes out as
// null, which that reader takes back as absent.
base::OrderedJson write_auth_user(const AuthUser& user) {
    base::OrderedJson out = base::OrderedJson::object();
    out["id"] = user.id;
    out["displayName"] = user.display_name;
    out["discordDisplayName"] = text_or_null(user.discord_display_name);
    out["steamId"] = text_or_null(user.steam_id);
    out["steamName"] = text_or_null(user.steam_name);
    out["steamVerified"] = user.steam_verified;
    out["avatarUrl"] = text_or_null(user.avatar_url);
    return out;
}

base::OrderedJson write_auth_state(const AuthState& state) {
    base::OrderedJson out = base::OrderedJson::object();
    out["loggedIn"] = state.logged_in;
    out["guildMember"] = state.guild_member;
    out["onCorvanthServer"] = state.on_corvanth_server;
    out["user"] = state.user ? write_auth_user(*state.user) : base::OrderedJson(nullptr);
    out["error"] = text_or_null(state.error);
    return out;
}

base::OrderedJson write_stored_token(const StoredToken& token) {
    base::OrderedJson out = base::OrderedJson::object();
    out["token"] = token.token;
    return out;
}

}  // namespace thevorn_overlay_lib::corvanth
