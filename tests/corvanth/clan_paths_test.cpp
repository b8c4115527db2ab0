// The platform fake's clan paths through the pages' proxy: the fake holds every role rule, so a
// forged call from a member without the role is refused whatever the page showed; coins and the
// clan bank move together; a repeated clan-shop request id charges once, also when the answer
// was lost after the charge.
#include <gtest/gtest.h>

#include <string>

#include "corvanth/platform_api_proxy.hpp"
#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformUser;

// The Steam id behind the token that issue_token gives for a Member. The two sides must agree,
// since roles and balances are set and read by this id.
constexpr const char* kSelf = "76561198000000001";
constexpr const char* kClanOfficer = "76561199000000002";  // home clan officer
constexpr const char* kClanMember = "76561199000000003";  // home clan member

// Calls go through the real proxy, while clans() reaches into the fake directly to set roles and
// read the bank. A test can therefore compare what the proxy answered with what really changed.
class ClanPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.start());
        site_.base_url = fake_.origin();
        token_ = fake_.issue_token(PlatformUser::Member);
    }

    // The token comes from a callback, as the proxy expects. Leaving out the body sends none,
    // which is different from passing an empty object as the disband call does.
    base::Result<base::Json> call(std::string_view method, std::string_view path, std::optional<base::Json> body = std::nullopt) {
        return platform_api_request(site_, [this] { return std::optional<std::string>(token_); }, method, path, body);
    }

    // Changes the role inside the fake without a new token, so the next call is judged by the role
    // held at that moment and not by one fixed at sign-in.
    void become(const char* role) { fake_.clans().set_role(kSelf, "Ostrel Rider", role); }

    PlatformFake fake_;
    PlatformSite site_;
    std::string token_;
};

// Pins the starting state that the other tests build on: the user leads c1 without any setup. For
// a clan the user is not in, viewerRole is null instead of missing.
TEST_F(ClanPaths, TheDemoUserLeadsTheHomeClanAndSeesItsPage) {
    const auto directory = call("GET", "/api/me/clans");
    // A failed result has no value to dereference, so these checks end the test instead of going
    // on.
    ASSERT_TRUE(directory.has_value()) << directory.error();
    EXPECT_EQ((*directory)["mine"]["role"], "leader");
    EXPECT_EQ((*directory)["mine"]["clan"]["id"], "c1");
    const auto page = call("GET", "/api/me/clans/c1");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ((*page)["viewerRole"], "leader");
    EXPECT_EQ((*page)["selfSteamId"], kSelf);
    const auto other = call("GET", "/api/me/clans/c2");
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE((*other)["viewerRole"].is_null());
    const auto search = call("GET", "/api/me/clans?search=garras");
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ((*search)["clans"].size(), 1u);
}

// Each row is a call that a page would not offer to that role, sent anyway. The refusal has to
// name the role that is needed, and the bank has to stay as it was.
TEST_F(ClanPaths, ForgedCallsWithoutTheRoleAreRefused) {
    struct Case {
        const char* role;
        const char* method;
        const char* path;
        base::Json body;
        const char* error;  // the proxy's "CODE|detail" text, or its start
    };
    // Some rows give the code with its detail text and others the code alone. Both work because
    // the answer is compared by its start, so "LEADER_REQUIRED" also matches "LEADER_REQUIRED|only
    // the leader".
    const std::vector<Case> cases = {
        {"officer", "POST", "/api/me/clans/members", {{"steamId", kClanOfficer}, {"role", "leader"}}, "LEADER_REQUIRED|only the leader"},
        {"officer", "POST", "/api/me/clans/members", {{"steamId", kClanMember}, {"role", "officer"}}, "LEADER_REQUIRED"},
        {"officer", "POST", "/api/me/clans/disband", base::Json::object(), "LEADER_REQUIRED"},
        {"officer", "POST", "/api/me/clans/shop/buy", {{"productId", "boost-food"}, {"recipientId", kSelf}, {"delivery", "saved"}, {"requestId", "0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e70"}}, "LEADER_REQUIRED"},
        {"officer", "PATCH", "/api/me/clans", {{"description", "x"}}, "LEADER_REQUIRED"},
        {"member", "POST", "/api/me/clans/missions/claim", {{"scope", "day"}, {"missionId", "d1"}}, "MANAGER_REQUIRED|leader or officer only"},
        {"member", "POST", "/api/me/clans/bank", {{"action", "withdraw"}, {"amount", 10}}, "MANAGER_REQUIRED"},
        {"member", "POST", "/api/me/clans/invites", {{"target", "Wren"}}, "MANAGER_REQUIRED"},
        {"member", "POST", "/api/me/clans/map-visibility/all", {{"enabled", false}}, "LEADER_REQUIRED"},
        {"none", "POST", "/api/me/clans/bank", {{"action", "deposit"}, {"amount", 10}}, "NOT_IN_CLAN|you are not in a clan"},
    };
    for (const auto& c : cases) {
        become(c.role);
        // Read anew for every row, so a row that did move coins fails by itself and does not spoil
        // the rows after it.
        const auto before = fake_.clans().bank();
        const auto answer = call(c.method, c.path, c.body);
        ASSERT_FALSE(answer.has_value()) << c.role << " " << c.path;
        EXPECT_TRUE(answer.error().starts_with(c.error)) << c.role << " " << c.path << ": " << answer.error();
        EXPECT_EQ(fake_.clans().bank(), before) << c.path;
    }
    // An officer may not kick another officer either.
    become("officer");
    // The loop ended with the role "none", so the role was set again first; otherwise this would
    // be refused for not being in a clan. The code differs too: an officer may manage members,
    // just not this one.
    const auto kick = call("POST", "/api/me/clans/members", base::Json{{"steamId", kClanOfficer}, {"role", "kick"}});
    ASSERT_FALSE(kick.has_value());
    EXPECT_TRUE(kick.error().starts_with("FORBIDDEN|")) << kick.error();
}

// The steps build on each other: the user deposits as leader, hands over the lead, and then
// withdraws an invitation as the officer they have become.
TEST_F(ClanPaths, DepositMovesTheBalanceIntoTheBankAndAHandOverMovesTheLead) {
    const auto balance = fake_.coin_balance(kSelf);
    const auto bank = fake_.clans().bank();
    ASSERT_TRUE(call("POST", "/api/me/clans/bank", base::Json{{"action", "deposit"}, {"amount", 200}}).has_value());
    EXPECT_EQ(fake_.coin_balance(kSelf), balance - 200);
    EXPECT_EQ(fake_.clans().bank(), bank + 200);
    // Ten times the old balance is more than the 200 coins less that are left. This refusal has no
    // detail, so the error is the bare code without a bar and can be compared whole.
    const auto broke = call("POST", "/api/me/clans/bank", base::Json{{"action", "deposit"}, {"amount", balance * 10}});
    ASSERT_FALSE(broke.has_value());
    EXPECT_EQ(broke.error(), "INSUFFICIENT_FUNDS");
    ASSERT_TRUE(call("POST", "/api/me/clans/members", base::Json{{"steamId", kClanOfficer}, {"role", "leader"}}).has_value());
    // The old leader becomes an officer in the same call, so the clan never ends up with two
    // leaders or the old one without a role.
    EXPECT_EQ(fake_.clans().role_of(kSelf), "officer");
    EXPECT_EQ(fake_.clans().role_of(kClanOfficer), "leader");
    // The withdrawn invitation's body reaches the platform with DELETE.
    ASSERT_TRUE(call("DELETE", "/api/me/clans/invites", base::Json{{"steamId", "76561199000000201"}}).has_value());
    // The last request the fake saw is the DELETE just sent, so no other call may come between it
    // and this line.
    const auto seen = fake_.requests().back();
    EXPECT_EQ(seen.method, "DELETE");
    EXPECT_NE(seen.body.find("76561199000000201"), std::string::npos);
}

// The retry sends the same body with the same request id, as a page would after getting no answer.
TEST_F(ClanPaths, ARepeatedShopRequestIdChargesOnceEvenAfterALostAnswer) {
    const base::Json purchase{{"productId", "boost-food"}, {"recipientId", kSelf}, {"delivery", "saved"}, {"requestId", "0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e7a"}};
    const auto bank = fake_.clans().bank();
    // The fake carries out the purchase and then drops the answer, so the caller sees a failure
    // although the clan has paid.
    fake_.set_drop_after_apply(true);
    EXPECT_FALSE(call("POST", "/api/me/clans/shop/buy", purchase).has_value());
    fake_.set_drop_after_apply(false);
    const auto repeat = call("POST", "/api/me/clans/shop/buy", purchase);
    ASSERT_TRUE(repeat.has_value()) << repeat.error();
    // One charge of 3000 across both calls; a second one would show as 6000 less and two
    // purchases.
    EXPECT_EQ(fake_.clans().bank(), bank - 3000);
    EXPECT_EQ(fake_.clans().purchases(), 1u);
    const auto claimed = call("POST", "/api/me/clans/missions/claim", base::Json{{"scope", "day"}, {"missionId", "d1"}});
    ASSERT_TRUE(claimed.has_value());
    // A claim carries no request id, so repeating it is refused instead of replayed.
    const auto twice = call("POST", "/api/me/clans/missions/claim", base::Json{{"scope", "day"}, {"missionId", "d1"}});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), "ALREADY_CLAIMED");
}

}  // namespace
