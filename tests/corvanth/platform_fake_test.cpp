// The platform fake speaks the sign-in road and its failure switches as the platform does; the
// sign-in tests and the demo lean on it.
#include "platform_fake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http_client.hpp"
#include "base/json.hpp"

namespace {

using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// Hands back the raw response without judging status or parsing, because these tests look at
// redirects, empty bodies and text that is not JSON.
class PlatformFakeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.start()); }

    // An empty token leaves the Authorization header out altogether, which is how the tests make a
    // signed-out request. The content type is sent only when there is a body.
    base::http::Response send(const std::string& method, const std::string& path, const std::string& token = {},
                              const std::string& body = {}) {
        base::http::Request request;
        request.method = method;
        request.url = fake_.origin() + path;
        if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
        if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
        request.body = body;
        return client_.send(request).value();
    }

    PlatformFake fake_;
    // The redirects met here lead away from the fake's origin, so the client returns them as
    // answers. The tests rely on that to see the 302 and its location, and the 307.
    base::http::Client client_ = base::http::Client::create({.same_origin_redirects = true}).value();
};

TEST_F(PlatformFakeTest, SignInRoadForEachUser) {
    struct Case {
        PlatformUser user;
        bool guild_member;
        bool steam_verified;
        std::string tier;
    };
    for (const Case& c : {Case{PlatformUser::Member, true, true, "Gold"}, Case{PlatformUser::NonMember, false, true, ""},
                          Case{PlatformUser::SteamUnverified, true, false, "Gold"}}) {
        // The login takes its user from this setting, so it must be set before the request. All
        // three passes share one fake, and each ends by signing out.
        fake_.set_login_user(c.user);
        const auto login = send("GET", "/discord/login?next=%2Fauth%2Fdesktop%2Fdone");
        ASSERT_EQ(login.status, 302);
        const std::string location = login.header("location").value_or("");
        // Searching backwards from position 0 makes this a "starts with" check. It must hold
        // before the next step cuts the prefix off to get the code.
        ASSERT_EQ(location.rfind(thevorn_fakes::kDeepLinkAuthPrefix, 0), 0u) << location;
        const std::string code = location.substr(std::string(thevorn_fakes::kDeepLinkAuthPrefix).size());
        EXPECT_EQ(code, fake_.last_code());

        const auto exchanged = send("POST", "/auth/desktop/token", {}, base::Json{{"code", code}}.dump());
        ASSERT_EQ(exchanged.status, 200) << exchanged.body;
        const auto exchange = base::Json::parse(exchanged.body);
        const std::string token = exchange["token"];
        EXPECT_EQ(exchange["user"]["steamVerified"], c.steam_verified);
        // The second exchange of the same code fails, so a code works a single time.
        EXPECT_EQ(send("POST", "/auth/desktop/token", {}, base::Json{{"code", code}}.dump()).status, 400);  // once

        const auto me = send("GET", "/auth/desktop/me", token);
        ASSERT_EQ(me.status, 200);
        // The ordered type keeps the members as they were sent, which the comparison of key order
        // below needs. Each key is followed by a space, hence the trailing one in the expected
        // text.
        const auto state = base::OrderedJson::parse(me.body);
        std::string keys;
        for (const auto& [key, value] : state.items()) keys += key + " ";
        EXPECT_EQ(keys, "loggedIn guildMember onCorvanthServer user error ");
        EXPECT_EQ(state["guildMember"], c.guild_member);
        // Both answers must name the same user, which ties the token to the login that produced
        // its code.
        EXPECT_EQ(state["user"]["id"], exchange["user"]["id"]);

        const auto wallet = base::Json::parse(send("GET", "/api/me/wallet", token).body);
        // An empty tier stands for no membership. NonMember therefore expects a null membership,
        // and the other two users expect a tier named "Gold".
        EXPECT_EQ(c.tier.empty() ? wallet["membership"].is_null() : wallet["membership"]["tier"]["name"] == c.tier, true);
        // The balance depends on the Steam check and not on the guild: NonMember gets 200, while
        // SteamUnverified, who is in the guild, gets 403.
        EXPECT_EQ(send("GET", "/api/me/vornpilot-balance", token).status, c.steam_verified ? 200 : 403);

        EXPECT_EQ(send("POST", "/auth/desktop/logout", token).status, 200);
        // Looks at the fake's own state first, then confirms over HTTP that the same token is now
        // refused.
        EXPECT_FALSE(fake_.token_valid(token));
        EXPECT_EQ(send("GET", "/auth/desktop/me", token).status, 401);
    }
}

TEST_F(PlatformFakeTest, SwitchesAndRecordedRequests) {
    const std::string token = fake_.issue_token(PlatformUser::Member);
    struct Case {
        PlatformFault fault;
        int status;
        std::string body;
    };
    // Bodies are compared exactly, so an empty 403 stays distinct from one that names its reason.
    // A malformed success keeps status 200 and differs only in its body.
    const std::vector<Case> cases = {
        {PlatformFault::Unauthorized, 401, R"({"error":"unauthorized"})"},
        {PlatformFault::GuildRequired, 403, R"({"error":"GUILD_MEMBERSHIP_REQUIRED"})"},
        {PlatformFault::ForbiddenOther, 403, R"({"error":"banned","message":"account suspended"})"},
        {PlatformFault::ForbiddenEmpty, 403, ""},
        {PlatformFault::ServerErrorEmpty, 500, ""},
        {PlatformFault::MalformedSuccess, 200, "<html><body>maintenance</body></html>"},
        {PlatformFault::RedirectOffHost, 307, ""},
    };
    for (const auto& c : cases) {
        // A new fault replaces the previous one on the path, so nothing is cleared between cases.
        // The token stays valid throughout, so the 401 comes from the switch alone.
        fake_.set_fault("/auth/desktop/me", c.fault);
        const auto answer = send("GET", "/auth/desktop/me", token);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    fake_.set_fault("/auth/desktop/me", PlatformFault::Oversize);
    // Must be set before the request, since the answer is built to this length.
    fake_.set_oversize_bytes(4096);
    EXPECT_EQ(send("GET", "/auth/desktop/me", token).body.size(), 4096u);

    const auto requests = fake_.requests();
    // Faulted answers are recorded as well: seven cases and the oversize one make eight. Issuing
    // the token goes through the object and adds no request.
    ASSERT_EQ(requests.size(), cases.size() + 1);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + token);
    EXPECT_EQ(fake_.request_count("/auth/desktop/me"), cases.size() + 1);
}

}  // namespace

namespace {

// The live map feeds the map pages read: each path answers in the shape the pages expect, the
// member's own paths need the sign-in, and the switches give a platform that failed or turned
// them off.
TEST_F(PlatformFakeTest, MapFeedsAnswerTheirShapesAndFollowTheSwitches) {
    const std::string token = fake_.issue_token(PlatformUser::Member);
    struct Case {
        std::string path;
        std::string list;  // the member holding the list
    };
    for (const Case& c : {Case{"/api/public/chaos-portals", "portals"}, Case{"/api/manada/map", "friends"},
                          Case{"/api/me/clans/map", "members"}, Case{"/api/public/ai-live", "ai"},
                          Case{"/api/public/bounties", "bounties"}, Case{"/api/public/territories", "territories"},
                          Case{"/api/me/territory-war", "territories"}}) {
        const auto answer = send("GET", c.path, token);
        ASSERT_EQ(answer.status, 200) << c.path;
        const auto body = base::Json::parse(answer.body);
        // Indexing a member that is absent yields null, so a wrong list name fails here and prints
        // the body.
        ASSERT_TRUE(body[c.list].is_array()) << c.path << ": " << answer.body;
        // An empty list would pass the array check but leave the map with nothing to draw.
        EXPECT_FALSE(body[c.list].empty()) << c.path;
    }
    // The same path answered 200 with the token in the loop above, so only the sign-in makes the
    // difference.
    EXPECT_EQ(send("GET", "/api/me/territory-war").status, 401);
    const auto war = base::Json::parse(send("GET", "/api/me/territory-war", token).body);
    EXPECT_EQ(war["enabled"], true);
    EXPECT_EQ(war["clanId"], "c-rx");
    EXPECT_TRUE(war["serverNow"].is_number());
    const auto rules = base::Json::parse(send("GET", "/api/public/territory-rules").body);
    EXPECT_TRUE(rules["zones"].contains("paso del rio"));

    // Switched-off feeds still answer with JSON. Territories and the war report "enabled" as
    // false, while the AI feed reports itself stale.
    fake_.set_map_feeds_disabled(true);
    EXPECT_EQ(base::Json::parse(send("GET", "/api/public/territories").body)["enabled"], false);
    EXPECT_EQ(base::Json::parse(send("GET", "/api/public/ai-live").body)["stale"], true);
    EXPECT_EQ(base::Json::parse(send("GET", "/api/me/territory-war", token).body)["enabled"], false);

    // A fault takes precedence over the disabled feeds, which are still switched off at this
    // point.
    fake_.set_fault("/api/public/territories", PlatformFault::ServerErrorEmpty);
    EXPECT_EQ(send("GET", "/api/public/territories").status, 500);
    fake_.set_fault("/api/public/ai-live", PlatformFault::MalformedSuccess);
    // Accept reports whether the text parses without throwing, which suits a body that is meant to
    // be broken.
    EXPECT_FALSE(base::Json::accept(send("GET", "/api/public/ai-live").body));
}

TEST_F(PlatformFakeTest, VoiceEligibilityRefusalsAndProfilesThatStay) {
    const std::string token = fake_.issue_token(PlatformUser::Member);
    EXPECT_EQ(send("GET", "/auth/voice").status, 401);
    auto voice = base::Json::parse(send("GET", "/auth/voice", token).body);
    EXPECT_EQ(voice["eligible"], true);
    EXPECT_EQ(voice["config"]["enabled"], true);
    // The refusal changes the eligibility answer and gives its reason there. It stays set for the
    // grant below, which still returns an address and a token, so the switch does not reach that
    // path.
    fake_.set_voice_refusal("POSITION_STALE");
    voice = base::Json::parse(send("GET", "/auth/voice", token).body);
    EXPECT_EQ(voice["eligible"], false);
    EXPECT_EQ(voice["reason"], "POSITION_STALE");
    const auto grant = base::Json::parse(send("POST", "/auth/voice/token", token).body);
    EXPECT_EQ(grant["url"], "ws://127.0.0.1:7880");
    EXPECT_FALSE(grant["token"].get<std::string>().empty());

    // Saving answers with the whole list of profiles, and so does deleting. That is why the id is
    // read from the first entry and the last check expects an empty list.
    const auto saved = base::Json::parse(send("POST", "/auth/profiles", token, R"({"name":"Ruta","marks":[{"lat":1,"long":2,"label":""}]})").body);
    ASSERT_EQ(saved["profiles"].size(), 1u);
    const std::string id = saved["profiles"][0]["id"];
    // The form the room's profile command accepts: 36 characters of hexadecimal digits and "-".
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    // Reads the profile back in a separate request, which shows that its mark was kept and not
    // just echoed.
    EXPECT_EQ(base::Json::parse(send("GET", "/auth/profiles", token).body)["profiles"][0]["marks"].size(), 1u);
    EXPECT_TRUE(base::Json::parse(send("DELETE", "/auth/profiles/" + id, token).body)["profiles"].empty());
}

TEST_F(PlatformFakeTest, SkinPathsKeepStateCooldownLimitsAndShares) {
    const std::string token = fake_.issue_token(PlatformUser::Member);
    EXPECT_EQ(send("GET", "/api/me/skin").status, 401);

    const std::string skin = R"({"skin":{"channels":{"body":{"hex":"#112233"}},"skinVariation":5}})";
    // The first apply starts the cooldown, so everything up to the second apply depends on it
    // having succeeded.
    ASSERT_EQ(send("POST", "/api/me/skin/apply", token, skin).status, 200);
    const auto overview = base::Json::parse(send("GET", "/api/me/skin", token).body);
    EXPECT_EQ(overview["applied"]["channels"]["body"]["hex"], "#112233");
    EXPECT_GT(overview["cooldown"]["remainingMs"].get<std::int64_t>(), 0);
    const auto again = send("POST", "/api/me/skin/apply", token, skin);
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(base::Json::parse(again.body)["error"], "SKIN_COOLDOWN");
    // One entry after two attempts: the apply refused with 429 leaves no trace in the history.
    EXPECT_EQ(base::Json::parse(send("GET", "/api/me/skin/history", token).body)["history"].size(), 1u);

    // With a limit of 1 the first preset fills the list and the second is refused.
    fake_.skins().set_preset_limit(1);
    EXPECT_EQ(send("POST", "/api/me/skin/presets", token, R"({"name":"a","skin":{}})").status, 200);
    const auto full = send("POST", "/api/me/skin/presets", token, R"({"name":"b","skin":{}})");
    EXPECT_EQ(base::Json::parse(full.body)["error"], "PRESET_LIMIT");
    // The list is still full here, yet the answer is about the name, so the name is checked before
    // the limit.
    EXPECT_EQ(base::Json::parse(send("POST", "/api/me/skin/presets", token, R"({"skin":{}})").body)["error"], "MISSING_NAME");

    const auto shared = base::Json::parse(send("POST", "/api/me/skin/share", token, R"({"name":"mine","species":"troodon","skin":{"channels":{}}})").body);
    const std::string code = shared["code"];
    ASSERT_EQ(code.size(), 8u);
    // Opened without a token, since a share is public. This single opening is also what brings the
    // view count below to 1.
    const auto opened = send("GET", "/api/public/skin-share?code=" + code);
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(base::Json::parse(opened.body)["species"], "troodon");
    EXPECT_EQ(base::Json::parse(send("GET", "/api/me/skin/shares", token).body)["shares"][0]["views"], 1);
    // This code has the right length but was never handed out, so the 404 means unknown and not
    // badly formed.
    EXPECT_EQ(send("GET", "/api/public/skin-share?code=ZZZZZZZZ").status, 404);
}

}  // namespace
