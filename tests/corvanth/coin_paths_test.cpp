// The platform fake's coin paths through the pages' proxy: one ledger under every paying call,
// request ids that never pay twice (also when the answer was lost after the coins moved), and
// the refusal codes the coin tabs translate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanth/platform_api_proxy.hpp"
#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformUser;

// The signed-in user of these tests; the ledger check below expects this id on every entry.
constexpr const char* kMember = "76561198000000001";
constexpr const char* kLuma = "76561198000010037";
constexpr const char* kKesh = "76561198000010074";
constexpr const char* kTessa = "76561198000010185";

// Coins are checked from two sides: the balance as a page reads it through the proxy, and the
// fake's own ledger and balance behind it.
class CoinPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.start());
        site_.base_url = fake_.origin();
        token_ = fake_.issue_token(PlatformUser::Member);
    }

    base::Result<base::Json> call(std::string_view method, std::string_view path, std::optional<base::Json> body = std::nullopt) {
        return platform_api_request(site_, [this] { return std::optional<std::string>(token_); }, method, path, body);
    }

    // A failed EXPECT does not leave the function, so -1 stands in for the missing balance and
    // makes the caller's comparison fail as well.
    std::int64_t balance() {
        const auto answer = call("GET", "/api/me/vornpilot-balance");
        EXPECT_TRUE(answer.has_value());
        return answer ? (*answer)["balance"].get<std::int64_t>() : -1;
    }

    // Counts the entries that take coins away, so a second charge shows up even if something else
    // brought the balance back to the expected value.
    std::size_t debits() {
        std::size_t n = 0;
        for (const auto& e : fake_.ledger()) n += e.amount < 0 ? 1 : 0;
        return n;
    }

    PlatformFake fake_;
    PlatformSite site_;
    std::string token_;
};

// Every case is sent three times with one request id: the first answer is lost, the second call is
// the retry, and the third shows that the replay is stable.
TEST_F(CoinPaths, PayingCallsAreIdempotentByRequestIdEvenWhenTheAnswerIsLost) {
    struct Case {
        std::string path;
        base::Json body;
        std::int64_t cost;
    };
    // The costs take the balance from 1250 to 1150, 650 and 350. The power-up body names no price,
    // so its 300 is the fake's own.
    const std::vector<Case> cases = {
        {"/api/me/coin-transfers", {{"recipientSteamId", kLuma}, {"amount", 100}, {"requestId", "0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e71"}}, 100},
        {"/api/me/bounties", {{"targetSteamId", kTessa}, {"amount", 500}, {"requestId", "0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e72"}}, 500},
        {"/api/me/powerups/food-fill/buy", {{"requestId", "0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e73"}}, 300},
    };
    // Stays on for the whole test. It drops only answers to calls that moved something, which is
    // why the balance reads and the replays still get through.
    fake_.set_drop_after_apply(true);
    std::int64_t expected = balance();
    EXPECT_EQ(expected, 1250);
    for (const auto& c : cases) {
        const auto lost = call("POST", c.path, c.body);
        ASSERT_FALSE(lost.has_value()) << c.path << " answered although it should be dropped";
        // The cost is taken off once, after the lost call, and expected then stays the same for
        // both repeats.
        expected -= c.cost;
        EXPECT_EQ(balance(), expected) << c.path;
        const auto retried = call("POST", c.path, c.body);  // a replay moves nothing, so it is answered
        ASSERT_TRUE(retried.has_value()) << c.path << ": " << retried.error();
        const auto again = call("POST", c.path, c.body);
        ASSERT_TRUE(again.has_value());
        // The replay must return the same answer as before, so a page that retries cannot tell it
        // from the first success.
        EXPECT_EQ(*again, *retried) << c.path;
        EXPECT_EQ(balance(), expected) << c.path;
    }
    // Nine paying calls were sent, three for each case, but only three took coins.
    EXPECT_EQ(debits(), 3u);
    for (const auto& e : fake_.ledger()) EXPECT_EQ(e.steam_id, kMember);
    EXPECT_EQ(fake_.coin_balance(kMember), expected);
}

// Pins the exact codes, since the coin tabs look them up to find their text; a renamed code would
// leave a page without its message.
TEST_F(CoinPaths, RefusalsAndTheirCodes) {
    struct Case {
        std::string path;
        base::Json body;
        std::string error;
    };
    // Request ids differ from row to row, so no row is refused because of an earlier one. The
    // amounts sit by the limits: 499 is refused as too small where 500 would do, and 5000 is more
    // than the 1250 the user has.
    const std::vector<Case> cases = {
        {"/api/me/bounties", {{"targetSteamId", kTessa}, {"amount", 499}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e70"}}, "INVALID_AMOUNT"},
        {"/api/me/bounties", {{"targetSteamId", "x"}, {"amount", 500}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e71"}}, "TARGET_IDENTITY_UNAVAILABLE"},
        {"/api/me/bounties", {{"targetSteamId", kTessa}, {"amount", 5000}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e72"}}, "INSUFFICIENT_FUNDS"},
        {"/api/me/bounties", {{"targetSteamId", kTessa}, {"amount", 500}, {"requestId", "not-a-uuid"}}, "INVALID_REQUEST_ID"},
        {"/api/me/bounties/b-2/contribute", {{"amount", 500}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e73"}}, "BOUNTY_LIMIT_EXCEEDED"},
        {"/api/me/bounties/b-9/contribute", {{"amount", 500}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e74"}}, "ACTIVE_BOUNTY_NOT_FOUND"},
        {"/api/me/powerups/water-fill/buy", {{"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e75"}}, "ALREADY_FULL"},
        {"/api/me/coin-transfers", {{"recipientSteamId", "7656"}, {"amount", 5}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e76"}}, "RECIPIENT_NOT_FRIEND"},
        {"/api/me/coin-transfers", {{"recipientSteamId", kLuma}, {"amount", 0}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e77"}}, "INVALID_AMOUNT"},
        {"/api/me/coin-transfers/cancel", {{"transferId", "t-404"}}, "TRANSFER_NOT_FOUND"},
        {"/api/me/explorer-quests/q-hunt/claim", base::Json::object(), "NOT_ACCEPTED"},
        {"/api/me/explorer-quests/q-none/accept", base::Json::object(), "QUEST_NOT_FOUND"},
    };
    for (const auto& c : cases) {
        const auto answer = call("POST", c.path, c.body);
        ASSERT_FALSE(answer.has_value()) << c.path;
        EXPECT_EQ(answer.error(), c.error) << c.path;
    }
    // The same id for another call is refused, not replayed.
    const auto reused = call("POST", "/api/me/bounties", base::Json{{"targetSteamId", kTessa}, {"amount", 600}, {"requestId", "1b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e72"}});
    ASSERT_FALSE(reused.has_value());
    // This id was last sent with 5000 coins and refused for lack of funds. Now 600 would be
    // affordable, but the id stays tied to the first call even though that one never paid.
    EXPECT_EQ(reused.error(), "REQUEST_ID_REUSED");
    // Covers all the calls above: a refusal must leave no entry, not even one that is reversed
    // later.
    EXPECT_TRUE(fake_.ledger().empty());
}

// One balance runs through the whole test, so the order of the steps matters for the numbers.
TEST_F(CoinPaths, QuestsTransfersGiftsAndRanking) {
    ASSERT_TRUE(call("POST", "/api/me/explorer-quests/q-walk/accept", base::Json::object()).has_value());
    EXPECT_EQ(call("POST", "/api/me/explorer-quests/q-walk/accept", base::Json::object()).error(), "ALREADY_ACCEPTED");
    ASSERT_TRUE(call("POST", "/api/me/explorer-quests/q-walk/claim", base::Json::object()).has_value());
    // The quest pays 300 on top of the starting 1250. The repeated accept before it was refused
    // and added nothing.
    EXPECT_EQ(balance(), 1550);
    ASSERT_TRUE(call("POST", "/api/me/explorer-quests/q-hunt/accept", base::Json::object()).has_value());
    // Accepted but not finished, which has a code of its own, apart from the NOT_ACCEPTED that the
    // same quest gives before it is accepted.
    EXPECT_EQ(call("POST", "/api/me/explorer-quests/q-hunt/claim", base::Json::object()).error(), "NOT_COMPLETED");
    ASSERT_TRUE(call("POST", "/api/me/explorer-quests/q-hunt/abandon", base::Json::object()).has_value());

    const auto sent = call("POST", "/api/me/coin-transfers",
                           base::Json{{"recipientSteamId", kKesh}, {"amount", 50}, {"requestId", "2b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e70"}});
    ASSERT_TRUE(sent.has_value()) << sent.error();
    // For this recipient the credit does not go through, so the transfer is answered as a success
    // but stays open to be cancelled. That is why the status has to be read and not just the
    // result.
    EXPECT_EQ((*sent)["transfer"]["status"], "credit_rejected");
    EXPECT_EQ((*sent)["transfer"]["canCancel"], true);
    const std::string id = (*sent)["transfer"]["id"];
    const auto cancelled = call("POST", "/api/me/coin-transfers/cancel", base::Json{{"transferId", id}});
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ((*cancelled)["transfer"]["status"], "refunded");
    // A second cancel is refused, so the 50 coins come back once: the balance is 1550 again and
    // not 1600.
    EXPECT_EQ(call("POST", "/api/me/coin-transfers/cancel", base::Json{{"transferId", id}}).error(), "TRANSFER_NOT_CANCELLABLE");
    EXPECT_EQ(balance(), 1550);

    const auto gifts = call("GET", "/api/me/clans/shop");
    ASSERT_TRUE(gifts.has_value());
    EXPECT_EQ((*gifts)["inventory"].size(), 2u);
    ASSERT_TRUE(call("POST", "/api/me/clans/shop/redeem", base::Json{{"orderId", "o-1"}}).has_value());
    // The gift was used up by the first redeem, so the same order id no longer finds anything to
    // hand out.
    EXPECT_EQ(call("POST", "/api/me/clans/shop/redeem", base::Json{{"orderId", "o-1"}}).error(), "CLAN_SHOP_ITEM_UNAVAILABLE");

    const auto first = call("GET", "/api/me/ranking?category=kills&period=total");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["entries"].size(), 30u);
    // The pending count falls from 2 to 1 to 0 over these three calls although the second asks for
    // another ranking, so it follows the number of calls. Another ranking request in between would
    // shift the numbers.
    EXPECT_EQ((*first)["avatarsPending"], 2);
    EXPECT_EQ((*call("GET", "/api/me/ranking?category=kd&period=7d&species=Veyra"))["avatarsPending"], 1);
    EXPECT_EQ((*call("GET", "/api/me/ranking?category=kills&period=total"))["avatarsPending"], 0);
    // Each of these queries has a single bad parameter and is otherwise valid, so the code shows
    // which check refused it.
    EXPECT_EQ(call("GET", "/api/me/ranking?category=x&period=total").error(), "INVALID_CATEGORY");
    EXPECT_EQ(call("GET", "/api/me/ranking?category=kills&period=1y").error(), "INVALID_PERIOD");
    EXPECT_EQ(call("GET", "/api/me/ranking?category=kills&period=total&species=Nope").error(), "INVALID_SPECIES");
}

}  // namespace
