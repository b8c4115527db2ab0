#pragma once
// A loopback stand-in for the community platform: desktop sign-in (login page, code exchange,
// auth state, logout), the wallet the shell reads, voice and saved map profiles, the coin paths
// over one ledger (coin_economy_fake.hpp; "/fake/ledger" shows it), the live map feeds and
// territory war (platform_map_world.hpp), the clan world (clan_world_fake.hpp; "/fake/clans/role"
// puts the signed-in user in another role), and an echo of anything else
// under "/api/". Three users; switches per
// path for the ways the platform fails; every request is recorded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clan_world_fake.hpp"
#include "coin_economy_fake.hpp"
#include "loopback_fake.hpp"
#include "platform_fake_live.hpp"
#include "platform_fake_tabs.hpp"
#include "skin_platform_fake.hpp"

namespace thevorn_fakes {

inline constexpr const char* kDeepLinkAuthPrefix = "thevornzandri-map://auth?code=";
inline constexpr const char* kGuildMarker = "GUILD_MEMBERSHIP_REQUIRED";

enum class PlatformUser {
    Member,           // guild member, Steam verified, on the community server
    NonMember,        // signed in, not in the guild
    SteamUnverified,  // guild member whose Steam link is not verified
};

enum class PlatformFault {
    None,
    Unauthorized,      // 401 {"error":"unauthorized"}
    GuildRequired,     // 403 {"error":"GUILD_MEMBERSHIP_REQUIRED"}
    ForbiddenOther,    // 403 {"error":"banned","message":"account suspended"}
    ForbiddenEmpty,    // 403 with an empty body
    ServerErrorEmpty,  // 500 with an empty body
    MalformedSuccess,  // 200 whose body is not JSON
    Hold,              // the answer waits until release_all() (or stop)
    RedirectOffHost,   // 307 to redirect_target(), another host by default
    Oversize,          // 200 with a JSON body of oversize_bytes()
    CutMidLine,        // 200 whose body stops in the middle of a line, the connection then closed
};

// A fixed answer for one path, in place of what the fake would serve there.
struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

class PlatformFake : public LoopbackFake {
public:
    PlatformFake();
    ~PlatformFake();

    // Points THEVORN_PLATFORM_URL here.
    void export_origin() const;

    // Who signs in through "/discord/login" (Member at first).
    void set_login_user(PlatformUser user);
    // A fresh one-time code, as "/discord/login" hands out, for `user`.
    std::string issue_code(PlatformUser user);
    // A token as a code exchange gives one, for tests that start signed in.
    std::string issue_token(PlatformUser user);
    bool token_valid(const std::string& token) const;
    std::string last_code() const;
    std::string last_token() const;

    // The skin paths' state (cooldown, preset limit).
    SkinPlatformFake& skins() { return skins_; }

    void set_fault(const std::string& path, PlatformFault fault);
    // Faults and canned answers both go.
    void clear_faults();
    void set_answer(const std::string& path, CannedAnswer answer);
    // Where RedirectOffHost sends (default "http://localhost:<port>" + the request's target).
    void set_redirect_target(std::string url);
    void set_oversize_bytes(std::size_t bytes);
    // The live map feeds answer as switched off by the platform (see platform_map_world.hpp).
    void set_map_feeds_disabled(bool disabled);
    // A world at rest: the map feeds and the live dinosaur answer as at `seconds` into the world
    // on every request (the wall clock still runs for countdowns); nullopt: the world moves.
    void set_world_still(std::optional<double> seconds);
    // "/auth/voice" refuses with this code (STEAM_REQUIRED, POSITION_STALE...); empty: eligible.
    void set_voice_refusal(std::string code);
    // "/auth/voice/token" hands out this voice server's address and tokens signed with `secret`
    // (empty address: a loopback address where nothing listens, with an unsigned token).
    void set_voice_server(std::string url, std::string secret);
    // Called with the member's display name after each code exchange that signed someone in.
    void on_sign_in(std::function<void(const std::string&)> callback);
    // The paths of the dinosaur, storage, library and pack tabs (call only while no request runs).
    PlatformTabs& tabs() { return tabs_; }
    // The live dinosaur, feed and assistant paths (call only while no request runs).
    PlatformLiveFake& live() { return live_; }

    // Coin paths: after a call that moved coins the connection closes without the answer
    // ("apply, then drop the answer"), as a lost answer after the platform acted.
    void set_drop_after_apply(bool drop);
    std::vector<LedgerEntry> ledger() const;
    // The clan paths' state (call only while no request runs).
    ClanWorldFake& clans() { return clans_; }
    std::int64_t coin_balance(const std::string& steam_id) const;

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    bool apply_fault(PlatformFault fault, const httplib::Request& req, httplib::Response& res);
    // The signed-in user of the request's bearer token; none answers 401.
    std::optional<PlatformUser> bearer_user(const httplib::Request& req) const;
    void serve(const httplib::Request& req, httplib::Response& res, std::unique_lock<std::mutex>& lock);
    std::string fresh_secret(const char* prefix);

    mutable std::mutex mutex_;
    // The map world's time: since the start, or the still moment (mutex_ held).
    std::chrono::milliseconds world_elapsed() const;
    PlatformUser login_user_ = PlatformUser::Member;
    std::map<std::string, PlatformUser> codes_;   // unused one-time codes
    std::map<std::string, PlatformUser> tokens_;  // signed-in tokens
    std::map<PlatformUser, std::vector<std::string>> profiles_;
    std::string last_code_;
    std::string last_token_;
    PathSwitches<PlatformFault> faults_;
    std::map<std::string, CannedAnswer> answers_;
    std::optional<std::string> redirect_target_;
    std::function<void(const std::string&)> on_sign_in_;
    SkinPlatformFake skins_;
    std::size_t oversize_bytes_ = std::size_t{16} * 1024 * 1024 + 1024;
    std::uint64_t serial_ = 0;
    std::unique_ptr<CoinEconomyFake> economy_;
    ClanWorldFake clans_;
    bool drop_after_apply_ = false;
    bool map_feeds_disabled_ = false;
    std::string voice_refusal_;
    std::string voice_url_;
    std::string voice_secret_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::milliseconds> still_;
    PlatformTabs tabs_;
    PlatformLiveFake live_;
};

}  // namespace thevorn_fakes
