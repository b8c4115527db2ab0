/*
 * Works out who is signed in from a short-lived cache and, when that does not serve, from a
 * request to the platform. A request carries the generation of the token it was sent with, and its
 * answer counts only while the store still reports that generation. Good answers and definite
 * refusals replace the cached state; other failures give a state that is returned but not stored.
 * The access tests check for a token before they look at the cache.
 */
#include "corvanth/auth_state.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace thevorn_overlay_lib::corvanth {

std::optional<AuthState> AuthStateCache::fresh() const {
    const auto now = clock_.mono_now();
    std::lock_guard lock(mutex_);
    if (!state_) return std::nullopt;
    // The limit itself is already too old: a state stored 59 seconds ago is returned, one stored
    // 60 seconds ago is not. It stays in place, though, and `any` still finds it.
    if (now - stored_at_ >= kAuthStateFreshFor) return std::nullopt;
    return state_;
}

std::optional<AuthState> AuthStateCache::any() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<KeptAuthState> AuthStateCache::kept() const {
    const auto now = clock_.mono_now();
    std::lock_guard lock(mutex_);
    if (!state_) return std::nullopt;
    return KeptAuthState{*state_, now - stored_at_ < kAuthStateFreshFor};
}

void AuthStateCache::store(const AuthState& state) {
    const auto now = clock_.mono_now();
    std::lock_guard lock(mutex_);
    state_ = state;
    stored_at_ = now;
}

void AuthStateCache::clear() {
    std::lock_guard lock(mutex_);
    state_.reset();
}

PlatformAuth::PlatformAuth(PlatformSite site, std::shared_ptr<PlatformTokenStore> tokens, base::Clock& clock)
    : site_(std::move(site)), tokens_(std::move(tokens)), cache_(clock) {}

// A passing failure must not sign a member out, so a kept state of any age is reused if it shows a
// signed-in guild member. The error text goes into the copy, which keeps it out of later cache
// reads.
AuthState PlatformAuth::fall_back(std::string text) const {
    if (auto kept = cache_.any(); kept && kept->logged_in && kept->guild_member) {
        kept->error = std::move(text);
        return *kept;
    }
    return failure_state(std::move(text));
}

std::optional<AuthState> PlatformAuth::ask_platform(const LoadedToken& token) {
    auto response = platform_get(site_, "/auth/desktop/me", token.token);
    // An answer about a token that is no longer stored says nothing about the current one.
    if (tokens_->generation() != token.generation) return std::nullopt;
    if (!response) return fall_back(std::move(response.error()));
    const int status = response->status;
    if (status >= 200 && status <= 299) {
        auto state = read_auth_state(response->body);
        if (!state) return fall_back(std::move(state.error()));
        // Catches a token change during the parsing, before the old token's state reaches the
        // cache.
        if (tokens_->generation() != token.generation) return std::nullopt;
        cache_.store(*state);
        return std::move(*state);
    }
    const std::string body = decode_body_text(response->body);
    // Just two refusals end the sign-in: a 401, and a 403 whose body holds one of the two markers.
    // Any other 403 is handled as a failed request and leaves the token alone.
    std::optional<std::string> signed_off;
    if (status == 401) {
        signed_off = "session-expired";
    } else if (status == 403 &&
               (body.find("GUILD_MEMBERSHIP_REQUIRED") != std::string::npos ||
                body.find("guild-required") != std::string::npos)) {
        signed_off = "guild-required";
    }
    if (signed_off) {
        if (tokens_->generation() != token.generation) return std::nullopt;
        // The generation ties the deletion to the token that was refused. The result is ignored,
        // so the refusal is stored whatever the deletion reports.
        [[maybe_unused]] auto removed = tokens_->delete_if_current(token.generation);
        invalidate_auth_cache();
        auto state = failure_state(std::move(*signed_off));
        cache_.store(state);
        return state;
    }
    // A 403 without a body would leave the error text empty, so "HTTP 403" takes its place.
    if (status == 403 && body.empty()) return fall_back(fmt::format("HTTP {}", status));
    return fall_back(body);
}

AuthState PlatformAuth::fetch_auth_state(bool force) {
    // A sign-in or sign-out during the request makes its answer moot: ask again for the token
    // stored now. Only a token replaced again and again during each request runs out of tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto token = tokens_->load_with_generation();
        if (!token) return signed_out_state();
        // `force` skips this lookup alone: the new answer is still stored, and a failed request
        // can still fall back on the kept state.
        if (!force) {
            if (auto kept = cache_.fresh()) return std::move(*kept);
        }
        if (auto state = ask_platform(*token)) return std::move(*state);
    }
    return signed_out_state();
}

void PlatformAuth::invalidate_auth_cache() { cache_.clear(); }

bool PlatformAuth::is_guild_member() {
    // Without this check a state cached before a sign-out could still grant access for the rest of
    // its 60 seconds.
    if (!tokens_->load_platform_token()) return false;
    if (auto kept = cache_.fresh()) return kept->logged_in && kept->guild_member;
    const auto state = fetch_auth_state(false);
    return state.logged_in && state.guild_member;
}

bool PlatformAuth::is_on_corvanth_server() {
    if (!tokens_->load_platform_token()) return false;
    if (auto kept = cache_.fresh()) return kept->on_corvanth_server;
    return fetch_auth_state(false).on_corvanth_server;
}

}  // namespace thevorn_overlay_lib::corvanth
