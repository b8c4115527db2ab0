// The platform fake's paths of the dinosaur, storage, library and pack tabs: the charge gifts
// keep one gift per request id and answer each outcome, the pack keeps its state, and the demo
// content is there for the tabs to show.
#include "platform_fake.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/http_client.hpp"
#include "base/json.hpp"

namespace {

using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformUser;

// Talks to a started fake over real HTTP as a signed-in member. Each test gets its own fake, so a
// group left or a switch turned in one test does not show in another.
class PlatformFakeTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.start());
        token_ = fake_.issue_token(PlatformUser::Member);
    }

    // A null body sends neither content nor a content type. The status is only expected, not
    // asserted, so a mismatch is reported with the body and parsing still goes on. Refusals must
    // carry JSON too, because parse throws on text that is not JSON.
    base::Json call(const std::string& method, const std::string& path, const base::Json& body = nullptr,
                    int status = 200) {
        base::http::Request request;
        request.method = method;
        request.url = fake_.origin() + path;
        request.headers.emplace_back("Authorization", "Bearer " + token_);
        if (!body.is_null()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body.dump();
        }
        const auto response = client_.send(request).value();
        EXPECT_EQ(response.status, status) << method << " " << path << ": " << response.body;
        return base::Json::parse(response.body);
    }

    // The caller picks the request id because it identifies the gift: repeating an id reads the
    // earlier gift again, and a new id makes a new one.
    base::Json gift(const std::string& recipient, const std::string& id) {
        return call("POST", "/api/me/charge-transfers",
                    {{"recipientDiscordId", recipient}, {"command", "food"}, {"requestId", id}});
    }

    PlatformFake fake_;
    std::string token_;
    base::http::Client client_ = base::http::Client::create({}).value();
};

TEST_F(PlatformFakeTabsTest, GiftIsPendingForItsReadsThenSucceedsOncePerRequestId) {
    // Each answer uses up one of the three, the creating POST included. Two POSTs and the first
    // GET answer "pending", and the fourth answer is "succeeded".
    fake_.tabs().set_transfer_pending_reads(3);
    EXPECT_EQ(gift("d-zero", "req-1")["transfer"]["status"], "pending");
    EXPECT_EQ(gift("d-zero", "req-1")["transfer"]["status"], "pending");  // the same gift, read again
    EXPECT_EQ(call("GET", "/api/me/charge-transfers/req-1")["transfer"]["status"], "pending");
    EXPECT_EQ(call("GET", "/api/me/charge-transfers/req-1")["transfer"]["status"], "succeeded");
    call("GET", "/api/me/charge-transfers/unknown", nullptr, 404);
}

TEST_F(PlatformFakeTabsTest, GiftOutcomesAndRecipients) {
    const auto recipients = call("GET", "/api/me/charge-transfers/recipients?q=mi&command=food")["recipients"];
    // Stops the test before the indexing below if the list is short. The three entries cover none
    // left, some left and a null count, which is distinct from 0.
    ASSERT_GE(recipients.size(), 3u);
    EXPECT_EQ(recipients[0]["available"], 0);
    EXPECT_EQ(recipients[1]["available"], 2);
    EXPECT_TRUE(recipients[2]["available"].is_null());
    struct Case {
        const char* recipient;
        const char* code;
    };
    for (const Case& c : {Case{"d-has", "RECIPIENT_HAS_CHARGES"}, Case{"d-insufficient", "INSUFFICIENT_CHARGES"},
                          Case{"d-visit", "SERVER_VISIT_REQUIRED"}}) {
        // The recipient is part of the request id, so every case makes a gift of its own instead
        // of reading back the previous one. These refusals arrive with status 200 and a top-level
        // "error".
        EXPECT_EQ(gift(c.recipient, std::string("r-") + c.recipient)["error"], c.code) << c.recipient;
    }
    // Unlike the cases above, this gift does exist: the failure is in the transfer's own status
    // and message.
    const auto daily = gift("d-daily", "r-daily");
    EXPECT_EQ(daily["transfer"]["status"], "failed");
    EXPECT_EQ(daily["transfer"]["message"], "DAILY_LIMIT");
    // With no pending reads configured, the "pending" answer can only come from the recipient.
    fake_.tabs().set_transfer_pending_reads(0);
    EXPECT_EQ(gift("d-pending", "r-pending")["transfer"]["status"], "pending");
}

TEST_F(PlatformFakeTabsTest, PackMessagesAfterAnIdAndTypedMedia) {
    const auto summary = call("GET", "/api/manada/summary");
    EXPECT_EQ(summary["friends"].size(), 2u);
    EXPECT_EQ(summary["groups"][0]["members"][0]["role"], "owner");
    // The bound is exclusive: after=0 gives all three demo messages and after=2 leaves just the
    // last.
    EXPECT_EQ(call("GET", "/api/manada/messages?with=f-kaida&after=0")["messages"].size(), 3u);
    const auto later = call("GET", "/api/manada/messages?with=f-kaida&after=2")["messages"];
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]["attachments"][0]["mime"], "text/html");
    call("POST", "/api/manada/media", {{"with", "f-kaida"}, {"file", {{"name", "x.svg"}, {"mime", "image/svg+xml"}, {"data", "PHN2Zz4="}}}}, 415);
    // The upload has to come first, since the message refers to the file by the id returned here.
    // The SVG before it was turned down with 415.
    const auto uploaded = call("POST", "/api/manada/media", {{"with", "f-kaida"}, {"file", {{"name", "a.png"}, {"mime", "image/png"}, {"data", "AAAA"}}}});
    call("POST", "/api/manada/messages", {{"with", "f-kaida"}, {"text", "hola"}, {"media", {uploaded["id"]}}});
    // Starting after 3 skips the demo messages, so the one just sent is the only result.
    const auto mine = call("GET", "/api/manada/messages?with=f-kaida&after=3")["messages"];
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["body"], "hola");
    EXPECT_TRUE(mine[0]["mine"].get<bool>());
    EXPECT_EQ(call("GET", "/api/manada/media/" + uploaded["id"].get<std::string>())["mime"], "image/png");
    call("POST", "/api/manada/groups/leave", {{"group", "g-norte"}});
    EXPECT_TRUE(call("GET", "/api/manada/summary")["groups"].empty());
}

TEST_F(PlatformFakeTabsTest, DemoContentOfTheStorageAndLibraryTabs) {
    EXPECT_EQ(call("GET", "/api/me/storage")["slots"][0]["dinosaur"]["mutations"][0], "Hemomania");
    const auto graves = call("GET", "/api/me/graveyard");
    // Compared with the server time in the same answer, so the test machine's clock plays no part.
    // This grave is still waiting, while the next one has used up its revivals.
    EXPECT_GT(graves["graves"][0]["availableAt"].get<long long>(), graves["serverTime"].get<long long>());
    EXPECT_EQ(graves["graves"][1]["revivals"], graves["maxRevivals"]);
    EXPECT_FALSE(call("GET", "/api/public/features")["maintenance"]["vault"].get<bool>());
    fake_.tabs().set_migration(true);
    EXPECT_EQ(call("GET", "/api/public/features")["maintenance"]["mode"], "migration");
    EXPECT_EQ(call("GET", "/api/public/pergaminos")["categories"][0]["sections"][0]["kind"], "hub");
    EXPECT_NE(call("GET", "/api/public/pergaminos/page?cat=especies&section=ranking")["markdown"].get<std::string>().find("| Tier |"), std::string::npos);
    // The page's HTML carries a script element as it is, so a tab that shows this entry will meet
    // one.
    EXPECT_NE(call("GET", "/api/public/pergaminos/page?cat=especies&section=carnivoros&entry=rex")["html"].get<std::string>().find("<script>"), std::string::npos);
    EXPECT_EQ(call("GET", "/api/me/commands")["commands"].size(), 3u);
}

// The vault's actions name a slot by its text: "save" parks into an empty one, the others act
// on a stored one; the migration switch is a test control of its own.
TEST_F(PlatformFakeTabsTest, StorageActionsOnTheDemoSlots) {
    // Slots 1 and 2 are stored, 3 is empty, and 4 and 7 hold nothing to act on. "save" on 1
    // therefore fails while "restore" on 1 works. "unprotect" still succeeds on 2 after "delete"
    // on 2, so a delete does not empty the demo slot.
    const struct {
        const char* action;
        const char* slot;
        int status;
    } cases[] = {
        {"save", "3", 200},    {"save", "1", 404},      {"restore", "1", 200}, {"restore", "4", 404},
        {"delete", "2", 200},  {"unprotect", "2", 200}, {"unprotect", "7", 404},
    };
    for (const auto& c : cases) {
        // The expected status goes along with the call, so refused actions are checked there. Only
        // a successful answer has to echo the slot.
        const auto answer = call("POST", std::string("/api/me/storage/") + c.action, {{"slot", c.slot}}, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer["slot"], c.slot) << c.action;
        }
    }
    // Sets over HTTP what the previous test sets through the fake's object, so a separate process
    // can use it too. Turning it off brings the usual maintenance answer back.
    EXPECT_TRUE(call("GET", "/fake/storage/migration?on=1")["migration"].get<bool>());
    EXPECT_EQ(call("GET", "/api/public/features")["maintenance"]["mode"], "migration");
    EXPECT_FALSE(call("GET", "/fake/storage/migration?on=0")["migration"].get<bool>());
    EXPECT_FALSE(call("GET", "/api/public/features")["maintenance"]["vault"].get<bool>());
}

}  // namespace
