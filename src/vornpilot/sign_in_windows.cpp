/*
 * Signs the user in through a login window in one of two ways: by polling the window's cookies
 * until they open a logged-in page, or by catching a callback address that carries a token and
 * checking that token with the service. Starting a sign-in stores its number in login_pending_ and
 * launches a background watcher for that number. Success, timeout and a closed window each go
 * through end(), which lets just the first of them act. In the token flow, navigation() leaves the
 * pair in pending_token_ under token_mutex_, and the watcher collects it on its next pass.
 */
#include "vornpilot/sign_in_windows.hpp"

#include <curl/curl.h>

#include <cctype>

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "vornpilot/page_parsers.hpp"
#include "vornpilot/service_client.hpp"
#include "vornpilot/token_text.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

auto sign_in_logger() { return base::log::get("thevorn_overlay_lib::vornpilot"); }

struct ParsedAddress {
    std::string url;  // as the parser writes it back (scheme lower-cased)
    std::string host;
};

// An absolute URL by libcurl's rules; the error is the parser's own description.
base::Result<ParsedAddress> parse_address(const std::string& text) {
    // The handle is released on every return path. The strings libcurl hands out are separate
    // allocations and need curl_free.
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return base::fail("out of memory");
    // With no flags set, libcurl does not guess a scheme, so an address without one is refused
    // here.
    if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
        return base::fail(curl_url_strerror(code));
    }
    ParsedAddress out;
    char* part = nullptr;
    // Host names are case-insensitive; the standard writes them in lower case.
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) out.host = part;
    curl_free(part);
    // Cleared because the pointer is passed to curl_free a second time below, and the first string
    // is already released.
    part = nullptr;
    for (char& c : out.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lower-cased host is written back before the URL is read out, so that both fields of the
    // result agree.
    if (!out.host.empty()) curl_url_set(parsed.get(), CURLUPART_HOST, out.host.c_str(), 0);
    if (curl_url_get(parsed.get(), CURLUPART_URL, &part, 0) == CURLUE_OK && part != nullptr) out.url = part;
    curl_free(part);
    return out;
}

// Compares without regard to letter case, as schemes are case-insensitive. The colon is part of
// the comparison, so a longer scheme that merely begins with the same letters does not match.
bool is_callback(std::string_view url) {
    constexpr std::string_view scheme = "vorn-overlay:";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

}  // namespace

// The object has to be owned by a shared_ptr, because both open methods call shared_from_this and
// weak_from_this.
std::shared_ptr<SignInWindows> SignInWindows::create(std::shared_ptr<TrackingClient> client,
                                                     std::shared_ptr<LoginWindowHost> host, base::Clock* clock,
                                                     Timing timing) {
    return std::shared_ptr<SignInWindows>(new SignInWindows(std::move(client), std::move(host), clock, timing));
}

// A null clock selects the system clock. The clock is not owned, and watchers keep a copy of the
// pointer, so it must outlive them too.
SignInWindows::SignInWindows(std::shared_ptr<TrackingClient> client, std::shared_ptr<LoginWindowHost> host,
                             base::Clock* clock, Timing timing)
    : client_(std::move(client)),
      host_(std::move(host)),
      clock_(clock != nullptr ? clock : &base::system_clock()),
      timing_(timing) {}

// Claims the end of sign-in `number`, and succeeds once at most. If number 3 calls while 4 is
// pending, the exchange fails and 4 stays untouched. Zero means that no sign-in is pending;
// without the check for it, end(0) would succeed whenever nothing is pending.
bool SignInWindows::end(std::uint64_t number) {
    std::uint64_t expected = number;
    return number != 0 && login_pending_.compare_exchange_strong(expected, 0);
}

// Does nothing if the sign-in has already ended or been replaced. The number is cleared before the
// window closes, so a close callback run by that closing finds nothing to end and reports no
// second failure.
void SignInWindows::fail(std::uint64_t number, const char* reason) {
    if (!end(number)) return;
    if (host_->exists()) host_->close();
    report_failure(reason);
}

void SignInWindows::report_failure(const char* reason) {
    client_->emit(kLoginFailedEvent, base::OrderedJson(reason));
}

// `address` is the trimmed text without trailing slashes, used for the page request and for
// keeping the cookie. The parsed URL is what the window opens and what its cookies are looked up
// by.
base::Status SignInWindows::open_login(std::string_view domain) {
    std::string address(base::trim_unicode(domain));
    while (!address.empty() && address.back() == '/') address.pop_back();
    auto parsed = parse_address(address);
    if (!parsed) return base::fail(fmt::format("URL không hợp lệ: {}", parsed.error()));
    // https, or plain http to this machine (the loopback fakes), as for every origin.
    if (!base::http::check_url_allowed(parsed->url)) return base::fail("Domain phải bắt đầu bằng https://");

    LoginWindowSpec spec;
    spec.url = parsed->url;
    spec.title = parsed->host.empty() ? "VornPilot" : parsed->host;
    // The close callback gets a weak reference, because this object owns the host and a strong one
    // kept there would form a cycle.
    std::weak_ptr<SignInWindows> weak = weak_from_this();
    // Shared by both callbacks, since the number exists only once the first has run. Until then it
    // is 0, and a close reports nothing.
    auto number = std::make_shared<std::uint64_t>(0);
    auto opened = host_->open_or_focus(
        std::move(spec),
        [this, self = shared_from_this(), number, url = parsed->url, address] {
            *number = last_number_.fetch_add(1) + 1;
            // Replaces the number of an earlier sign-in, whose watcher sees the mismatch on its
            // next pass and stops without a report.
            login_pending_.store(*number);
            base::spawn_background("vornpilot_cookie_login",
                                   [weak = std::weak_ptr(self), clock = clock_, timing = timing_, n = *number, url, address] {
                                       cookie_watch(weak, clock, timing, n, url, address);
                                   });
        },
        [weak, number] {
            if (auto self = weak.lock(); self && self->end(*number)) self->report_failure("cancelled");
        });
    if (!opened) return base::fail(std::move(opened.error()));
    return base::ok();
}

base::Status SignInWindows::open_token_login() {
    const std::string start = client_->origin() + "/api/overlay/auth/steam";
    // Parsed just to reject a malformed origin early; the window opens the original string.
    auto parsed = parse_address(start);
    if (!parsed) return base::fail("URL: " + parsed.error());

    LoginWindowSpec spec;
    spec.url = start;
    spec.title = "VornPilot — Steam";
    std::weak_ptr<SignInWindows> weak = weak_from_this();
    spec.navigation = [weak](const std::string& url) {
        auto self = weak.lock();
        // If this object is gone, callback addresses are still kept from loading and other pages
        // pass.
        return self ? self->navigation(url) : !is_callback(url);
    };
    auto number = std::make_shared<std::uint64_t>(0);
    auto opened = host_->open_or_focus(
        std::move(spec),
        [this, self = shared_from_this(), number] {
            // A pair left from an earlier sign-in is never taken for this one.
            {
                std::lock_guard lock(token_mutex_);
                pending_token_.reset();
            }
            *number = last_number_.fetch_add(1) + 1;
            login_pending_.store(*number);
            base::spawn_background("vornpilot_token_login",
                                   [weak = std::weak_ptr(self), clock = clock_, timing = timing_, n = *number] {
                                       token_watch(weak, clock, timing, n);
                                   });
        },
        [weak, number] {
            if (auto self = weak.lock(); self && self->end(*number)) self->report_failure("cancelled");
        });
    if (!opened) return base::fail(std::move(opened.error()));
    return base::ok();
}

void SignInWindows::cancel() {
    // Stored before the window closes, so neither the close callback nor a watcher reports a
    // failure for a sign-in that was cancelled on purpose.
    login_pending_.store(0);
    if (host_->exists()) host_->close();
}

// Returns whether the window may load the address. A callback lacking the token or the sid is
// blocked as well, but leaves nothing for the watcher; a later complete pair replaces one not yet
// collected.
bool SignInWindows::navigation(const std::string& url) {
    if (!is_callback(url)) return true;
    // The window never loads the callback; a complete pair waits for the watcher.
    if (auto query = token_query(url); query && query->token && query->sid) {
        std::lock_guard lock(token_mutex_);
        pending_token_ = PendingToken{std::move(*query->token), std::move(*query->sid)};
    }
    return false;
}

// The watchers hold the sign-in windows (and through them the client and the application's
// state) only for a pass, never while they sleep: the application may go meanwhile.
void SignInWindows::cookie_watch(const std::weak_ptr<SignInWindows>& weak, base::Clock* clock, Timing timing,
                                 std::uint64_t number, const std::string& url, const std::string& address) {
    auto client = tracking_http_client();
    if (!client) return;
    // Waits before each pass. With 3 attempts and a wait of 2 s, the passes start after about 2, 4
    // and 6 s plus the time the passes take, and the timeout follows the third at once.
    for (int attempt = 1; attempt <= timing.cookie_attempts; ++attempt) {
        clock->sleep_for(timing.cookie_wait);
        auto self = weak.lock();
        if (!self || self->cookie_pass(*client, number, url, address) == Pass::ended) return;
    }
    if (auto self = weak.lock()) self->fail(number, "timeout");
}

SignInWindows::Pass SignInWindows::cookie_pass(const base::http::Client& client, std::uint64_t number,
                                               const std::string& url, const std::string& address) {
    // Checked before the window is, because an open window may already belong to a newer sign-in.
    if (login_pending_.load() != number) return Pass::ended;
    if (!host_->exists()) {
        fail(number, "cancelled");
        return Pass::ended;
    }
    auto cookies = host_->cookies(url);
    // No cookies yet is normal while the user is still typing; the pass still uses up an attempt.
    if (!cookies || cookies->empty()) return Pass::again;
    std::string header;
    for (const auto& [name, value] : *cookies) {
        if (!header.empty()) header += "; ";
        header += name + "=" + value;
    }
    // Having cookies proves nothing, as a site may set them before sign-in. Only a page that shows
    // a logged-in user counts, and a failed request just waits for the next pass.
    auto page = vornpilot_get_with_cookie(client, address, "/me", header);
    if (!page || !is_logged_in_page(*page)) return Pass::again;
    if (!end(number)) return Pass::ended;  // cancelled or closed meanwhile
    // A failed save is logged and the sign-in still completes.
    if (auto kept = client_->keep_cookie(address, header); !kept) {
        sign_in_logger()->warn("saving vornpilot cookie failed: {}", kept.error());
    }
    host_->close();
    client_->complete_cookie_sign_in(address);
    return Pass::ended;
}

void SignInWindows::token_watch(const std::weak_ptr<SignInWindows>& weak, base::Clock* clock, Timing timing,
                                std::uint64_t number) {
    auto client = tracking_http_client();
    if (!client) return;
    int passes = 0;
    for (;;) {
        // token_pass does the counting, through the reference. With a limit of 2 there are two
        // waits and two passes, and the third turn reports the timeout without waiting again.
        if (passes >= timing.token_passes) {
            if (auto self = weak.lock()) self->fail(number, "timeout");
            return;
        }
        clock->sleep_for(timing.token_wait);
        auto self = weak.lock();
        if (!self || self->token_pass(*client, number, passes) == Pass::ended) return;
    }
}

SignInWindows::Pass SignInWindows::token_pass(const base::http::Client& client, std::uint64_t number, int& passes) {
    if (login_pending_.load() != number) return Pass::ended;
    if (!host_->exists()) {
        fail(number, "cancelled");
        return Pass::ended;
    }
    std::optional<PendingToken> pair;
    {
        std::lock_guard lock(token_mutex_);
        ++passes;
        // Takes the pair out under the lock, leaving the slot empty, so that the request below
        // runs without blocking navigation().
        pair.swap(pending_token_);
    }
    if (!pair) return Pass::again;
    auto me = fetch_overlay_me(client, client_->origin(), pair->token);
    // NotFound completes the sign-in like a full record does: the service answered without
    // refusing the token.
    if (me || me.error().kind == ApiError::Kind::NotFound) {
        if (!end(number)) return Pass::ended;
        if (auto kept = client_->keep_token(OverlayToken{pair->token, pair->sid}); !kept) {
            sign_in_logger()->warn("saving overlay token failed: {}", kept.error());
        }
        if (host_->exists()) host_->close();
        client_->complete_token_sign_in();
        return Pass::ended;
    }
    if (me.error().kind == ApiError::Kind::Unauthorized) {
        fail(number, "invalid-token");
        return Pass::ended;
    }
    // Other failures, such as a lost connection or a server error, say nothing about the token.
    // The pair goes back for the next pass to try again, until the passes run out.
    sign_in_logger()->warn("overlay token validation failed: {}", me.error().display());
    std::lock_guard lock(token_mutex_);
    pending_token_ = std::move(pair);
    return Pass::again;
}

}  // namespace thevorn_overlay_lib::vornpilot
