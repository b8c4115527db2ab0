/*
 * Runs a browser sign-in from its start address to a stored token, and undoes it on sign-out.
 * corvanth_login_url arms PendingSignIn; complete_deep_link_login later takes the code from the
 * callback address, uses up the pending sign-in and trades the code for a token, which goes into
 * the token store of the shared PlatformAuth. Signing in and signing out both change the stored
 * token first and drop the cached auth state after it. The pending state sits behind a mutex, so
 * arming and taking may happen on different threads.
 */
#include "corvanth/platform_sign_in.hpp"

#include <fmt/format.h>

#include <utility>

#include "corvanth/auth_callback.hpp"

namespace thevorn_overlay_lib::corvanth {

void PendingSignIn::arm() {
    const auto now = clock_.mono_now();
    std::lock_guard lock(mutex_);
    armed_at_ = now;
}

bool PendingSignIn::take() {
    const auto now = clock_.mono_now();
    std::lock_guard lock(mutex_);
    if (!armed_at_) return false;
    // Exactly ten minutes is already too late. An arm() that slips in between the clock reading
    // and the lock makes the difference negative, which still counts as live.
    const bool live = now - *armed_at_ < kSignInPendingFor;
    armed_at_.reset();
    return live;
}

PlatformSignIn::PlatformSignIn(std::shared_ptr<PlatformAuth> auth, base::Clock& clock,
                               std::chrono::milliseconds logout_timeout)
    : auth_(std::move(auth)), pending_(clock), logout_timeout_(logout_timeout) {}

std::string PlatformSignIn::corvanth_login_url() {
    pending_.arm();
    return auth_->site().base_url + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone";
}

base::Result<AuthState> PlatformSignIn::complete_deep_link_login(std::string_view address) {
    auto code = callback_code(address);
    if (!code) return base::fail(std::move(code.error()));
    // Taken only after the address has passed, so a malformed callback does not use up the
    // sign-in; a failed exchange afterwards does, and needs a new start.
    if (!pending_.take()) return base::fail("no-pending-sign-in");
    auto state = exchange_login_code(*code);
    // This road ends in a log line; a platform body may echo the code.
    if (!state) return base::fail(loggable_sign_in_error(state.error(), *code));
    return state;
}

base::Result<AuthState> PlatformSignIn::exchange_login_code(const std::string& code) {
    const auto& site = auth_->site();
    auto client = platform_http_client(site.request_timeout);
    if (!client) return base::fail(std::move(client.error()));
    base::http::Request request;
    request.method = "POST";
    request.url = site.base_url + "/auth/desktop/token";
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = base::to_compact_json(base::Json{{"code", code}});
    auto response = client->send(request);
    if (!response) return base::fail(std::move(response.error()));
    if (response->status < 200 || response->status > 299) {
        auto body = decode_body_text(response->body);
        if (body.empty()) return base::fail("login-failed");
        return base::fail(std::move(body));
    }
    auto exchanged = read_exchange_response(response->body);
    if (!exchanged) return base::fail(std::move(exchanged.error()));
    if (auto saved = auth_->tokens().save_platform_token(exchanged->token); !saved) {
        return base::fail(std::move(saved.error()));
    }
    // Dropped after the save, since a state read in between could otherwise be cached again from
    // the old token.
    auth_->invalidate_auth_cache();
    AuthState state;
    state.logged_in = true;
    state.guild_member = true;
    state.on_corvanth_server = false;
    state.user = std::move(exchanged->user);
    return state;
}

base::Status PlatformSignIn::platform_logout() {
    if (auto token = auth_->tokens().load_platform_token()) {
        auto client = platform_http_client(logout_timeout_);
        if (!client) return base::fail(std::move(client.error()));
        base::http::Request request;
        request.method = "POST";
        request.url = auth_->site().base_url + "/auth/desktop/logout";
        request.headers.emplace_back("Authorization", "Bearer " + *token);
        // Signing out here must not wait on the platform's view of it.
        [[maybe_unused]] auto ignored = client->send(request);
    }
    if (auto removed = auth_->tokens().delete_platform_token(); !removed) return removed;
    auth_->invalidate_auth_cache();
    return base::ok();
}

std::string loggable_sign_in_error(std::string_view text, std::string_view code) {
    std::string masked;
    // find() with an empty code matches at start without moving it on, so the loop below would not
    // end.
    if (code.empty()) {
        masked = std::string(text);
    } else {
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto found = text.find(code, start);
            if (found == std::string_view::npos) {
                masked.append(text.substr(start));
                break;
            }
            masked.append(text.substr(start, found - start));
            masked += "***";
            start = found + code.size();
        }
    }
    // Masking comes before the cut, because a cut through the code would leave a part that no
    // longer matches. Escaping comes last and may lengthen the text again: one newline byte
    // becomes the four characters \x0a.
    if (masked.size() > 512) {
        // If a three-byte character covers bytes 511 to 513, cut steps back from 512 to 511 and
        // the whole character goes.
        std::size_t cut = 512;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80) --cut;
        masked.resize(cut);
    }
    std::string out;
    out.reserve(masked.size());
    for (const char c : masked) {
        // Without the cast, where char is signed, bytes of UTF-8 sequences would be negative and
        // count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace thevorn_overlay_lib::corvanth
