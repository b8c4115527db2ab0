// The platform feature requests against the loopback fake: paths, bodies in key order, the
// error texts of each reading rule, the refusals that send nothing, the guide query encoding
// and the assistant's stream folding and paths.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "corvanth/corv_chat.hpp"
#include "corvanth/garage_requests.hpp"
#include "corvanth/live_dino.hpp"
#include "corvanth/storage_requests.hpp"
#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using namespace std::chrono_literals;
using thevorn_fakes::CannedAnswer;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// Gives each test its own loopback server and a member's token. GoogleTest builds a new fixture
// per test, so canned answers, faults and recorded requests never carry over from one test to the
// next. Within a test they stay set until replaced or cleared, so the order of the steps matters.
class PlatformFeatureRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(fake_.start());
        site_.base_url = fake_.origin();
        site_.request_timeout = 5s;
        token_ = fake_.issue_token(PlatformUser::Member);
    }
    // Needs at least one recorded request, since back() on an empty list is undefined. The target
    // carries the query string, which is what the sync, feed and guide checks compare.
    std::string last_target() const { return fake_.requests().back().target; }

    PlatformFake fake_;
    PlatformSite site_;
    std::string token_;
};

TEST_F(PlatformFeatureRequests, StorageReadsAndActions) {
    ASSERT_TRUE(fetch_storage(site_, token_, true).has_value());
    EXPECT_EQ(last_target(), "/api/me/storage?sync=1");
    // With false the parameter is left out altogether instead of being sent as sync=0.
    const auto plain = fetch_storage(site_, token_, false);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(last_target(), "/api/me/storage");
    EXPECT_EQ(plain->slots.size(), 2u);

    // Well-formed JSON with status 200 still fails when the slots are missing, and the text then
    // carries the parse prefix instead of an HTTP status.
    fake_.set_answer("/api/me/storage", CannedAnswer{200, R"({"capacity":4})"});
    const auto missing = fetch_storage(site_, token_, false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("storage parse: ")) << missing.error();
    // A failed read quotes the status, its reason and the raw body, so a proxy's HTML page shows
    // up in the message.
    fake_.set_answer("/api/me/storage", CannedAnswer{503, "<html>down</html>", "text/html"});
    EXPECT_EQ(fetch_storage(site_, token_, false).error(), "storage HTTP 503 Service Unavailable: <html>down</html>");

    // The 503 set just before covers only the exact path /api/me/storage, so actions below that
    // path still get the fake's normal behaviour. An absent mode leaves its key out of the body.
    ASSERT_TRUE(storage_action(site_, token_, "withdraw", "1", std::nullopt).has_value());
    EXPECT_EQ(fake_.requests().back().body, R"({"slot":"1"})");
    // The mode comes before the slot in the body because keys are written in alphabetical order,
    // not in the order of the arguments.
    const auto moved = storage_action(site_, token_, "swap", "2", std::string("keep"));
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(fake_.requests().back().body, R"({"mode":"keep","slot":"2"})");
    // The fake answers this one itself: the slot does not exist, and the code in its JSON becomes
    // the error text unchanged.
    EXPECT_EQ(storage_action(site_, token_, "swap", "9", std::nullopt).error(), "SLOT_NOT_FOUND");
    // Without a JSON body to take a text from, a failed action falls back to a fixed sentence. A
    // success that cannot be read as JSON is still a success, with the body kept under "raw", even
    // when it is empty.
    fake_.set_answer("/api/me/storage/store", CannedAnswer{400, "<html>bad</html>", "text/html"});
    EXPECT_EQ(storage_action(site_, token_, "store", "1", std::nullopt).error(), "storage action failed");
    fake_.set_answer("/api/me/storage/store", CannedAnswer{200, ""});
    // The extra parentheses keep the preprocessor from splitting the braced value at its comma
    // into two macro arguments.
    EXPECT_EQ(*storage_action(site_, token_, "store", "1", std::nullopt), (base::Json{{"raw", ""}}));
}

// The word becomes a part of the request path, so it is checked before anything is sent: a slash,
// a dot or a question mark could otherwise lead to another endpoint or start a query.
TEST_F(PlatformFeatureRequests, AStorageActionWordOutsideTheRuleSendsNothing) {
    fake_.clear_requests();
    for (const std::string& word : {std::string(), std::string(65, 'a'), std::string("../../auth/desktop/logout"),
                                   std::string("with space"), std::string("a?b=1"), std::string("ñ")}) {
        EXPECT_EQ(storage_action(site_, token_, word, "1", std::nullopt).error(), "unsupported storage action") << word;
    }
    EXPECT_TRUE(fake_.requests().empty());
    // The length limit includes 64: this word passes, while the one of 65 letters above is
    // refused.
    EXPECT_TRUE(storage_action_word_allowed(std::string(64, 'z')));
    // Upper case, digits, hyphen and underscore are all within the rule, unlike the garage and
    // graveyard actions, where a capital first letter is refused.
    EXPECT_TRUE(storage_action_word_allowed("Swap-mode_2"));
}

TEST_F(PlatformFeatureRequests, SpendingActionsFollowNoRedirect) {
    // A redirect within the platform would send the same action a second time.
    fake_.set_redirect_target(fake_.origin() + "/api/me/again");
    for (const char* path : {"/api/me/storage/withdraw", "/api/me/garage-test/park", "/api/me/graveyard/revive"}) {
        fake_.set_fault(path, PlatformFault::RedirectOffHost);
    }
    // Said as it is, not as a failed attempt to follow it.
    const std::string refused = "redirect refused (307 Temporary Redirect)";
    EXPECT_EQ(storage_action(site_, token_, "withdraw", "1", std::nullopt).error(), refused);
    EXPECT_EQ(garage_action(site_, token_, "park", std::nullopt).error(), refused);
    EXPECT_EQ(graveyard_action(site_, token_, "revive", "gr-done").error(), refused);
    EXPECT_EQ(fake_.request_count("/api/me/again"), 0u);
}

TEST_F(PlatformFeatureRequests, FeedPageAndItsFailures) {
    // Both numbers are written even when zero; a first request does not leave them out.
    const auto page = fetch_feed(site_, token_, 0, 0);
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(last_target(), "/api/me/feed?after=0&since=0");
    EXPECT_TRUE(page->contains("cursor"));
    fake_.set_fault("/api/me/feed", PlatformFault::Unauthorized);
    // The feed's text stops at the status reason, where the storage read goes on with a colon and
    // the body.
    EXPECT_EQ(fetch_feed(site_, token_, 4, 1700).error(), "feed HTTP 401 Unauthorized");
    EXPECT_EQ(last_target(), "/api/me/feed?after=4&since=1700");
    fake_.set_fault("/api/me/feed", PlatformFault::MalformedSuccess);
    EXPECT_TRUE(fetch_feed(site_, token_, 0, 0).error().starts_with("feed parse: "));
    // The fault is lifted first so that the canned answer below is what the request meets.
    fake_.clear_faults();
    // The feed is handed on as parsed, without a check of its shape: an array comes back as it is,
    // so callers must test for the keys they want.
    fake_.set_answer("/api/me/feed", CannedAnswer{200, "[1,2]"});
    EXPECT_EQ(*fetch_feed(site_, token_, 0, 0), base::Json::parse("[1,2]"));
}

// Garage ids travel in the path and so have a rule of their own: restore needs 1 to 64 permitted
// characters, while park takes no id at all.
TEST_F(PlatformFeatureRequests, GarageActionsAndTheirRefusals) {
    fake_.clear_requests();
    struct Case {
        std::string action;
        std::optional<std::string> id;
    };
    // These are an id one character too long, an empty one, a missing one, four with characters
    // outside the rule, and an action word in the wrong case. All get the same text, so the caller
    // cannot tell word from id.
    for (const auto& refused : {Case{"restore", std::string(65, 'a')}, Case{"restore", std::string()}, Case{"restore", std::nullopt},
                                Case{"restore", std::string("a/b")}, Case{"restore", std::string("a.b")},
                                Case{"restore", std::string("a b")}, Case{"restore", std::string("é")}, Case{"Park", std::nullopt}}) {
        EXPECT_EQ(garage_action(site_, token_, refused.action, refused.id).error(), "unsupported garage action");
    }
    EXPECT_TRUE(fake_.requests().empty());
    // An id passed with park is dropped without an error: it appears neither in the path nor in
    // the body.
    const auto parked = garage_action(site_, token_, "park", std::string("dropped"));
    ASSERT_TRUE(parked.has_value()) << parked.error();
    EXPECT_EQ(last_target(), "/api/me/garage-test/park");
    EXPECT_EQ(fake_.requests().back().body, "{}");
    // 64 characters pass the local rule, so the refusal here is the server's own, and the id
    // stands between the base path and the action.
    const auto restored = garage_action(site_, token_, "restore", std::string(64, 'a'));
    EXPECT_EQ(restored.error(), "NOT_FOUND");
    EXPECT_EQ(last_target(), "/api/me/garage-test/" + std::string(64, 'a') + "/restore");
    // Restoring works only with the id the earlier park returned, so the two calls cannot change
    // places.
    ASSERT_TRUE(garage_action(site_, token_, "restore", (*parked)["id"].get<std::string>()).has_value());
    fake_.set_answer("/api/me/garage-test/park", CannedAnswer{500, "<html>x</html>", "text/html"});
    EXPECT_EQ(garage_action(site_, token_, "park", std::nullopt).error(), "garage action failed");
    // The garage read wraps a successful body that is not JSON under "raw", whereas the storage,
    // feed and graveyard reads report a parse error.
    fake_.set_answer("/api/me/garage-test", CannedAnswer{200, "not json", "text/plain"});
    EXPECT_EQ(*fetch_platform_garage(site_, token_), (base::Json{{"raw", "not json"}}));
}

TEST_F(PlatformFeatureRequests, GraveyardReadsAndActions) {
    // The flag chooses between two paths here; it does not add a query parameter as the storage
    // sync does.
    ASSERT_TRUE(fetch_graveyard(site_, token_, true).has_value());
    EXPECT_EQ(last_target(), "/api/me/graveyard/history");
    ASSERT_TRUE(fetch_graveyard(site_, token_, false).has_value());
    EXPECT_EQ(last_target(), "/api/me/graveyard");
    fake_.clear_requests();
    EXPECT_EQ(graveyard_action(site_, token_, "Revive", "gr-done").error(), "unsupported graveyard action");
    EXPECT_TRUE(fake_.requests().empty());
    // The server's own wording reaches the caller untouched, in its language and with its accents.
    EXPECT_EQ(graveyard_action(site_, token_, "revive", "gr-wait").error(), "Aún no puede revivir");
    ASSERT_TRUE(graveyard_action(site_, token_, "revive", "gr-done").has_value());
    // An empty id is sent and left to the server to refuse. It travels in the JSON body, so unlike
    // a garage id it cannot change the path.
    EXPECT_EQ(graveyard_action(site_, token_, "delete", "").error(), "GRAVE_NOT_FOUND");
    EXPECT_EQ(fake_.requests().back().body, R"({"graveId":""})");

    // The body is parsed before the status is looked at, so an HTML page with status 500 ends as a
    // parse error and its status is not reported.
    fake_.set_answer("/api/me/graveyard", CannedAnswer{500, "<html>x</html>", "text/html"});
    EXPECT_TRUE(fetch_graveyard(site_, token_, false).error().starts_with("graveyard parse: "));
    // A message that is present but not a string leads to the fixed text; the readable "error"
    // beside it is not tried. Only when the message is absent, as in the next answer, is "error"
    // used.
    fake_.set_answer("/api/me/graveyard", CannedAnswer{404, R"({"message":{"a":1},"error":"gone"})"});
    EXPECT_EQ(fetch_graveyard(site_, token_, false).error(), "graveyard request failed");
    fake_.set_answer("/api/me/graveyard", CannedAnswer{404, R"({"error":"gone"})"});
    EXPECT_EQ(fetch_graveyard(site_, token_, false).error(), "gone");
    fake_.set_answer("/api/me/graveyard/delete", CannedAnswer{200, "oops", "text/plain"});
    EXPECT_TRUE(graveyard_action(site_, token_, "delete", "x").error().starts_with("graveyard action parse: "));
}

TEST_F(PlatformFeatureRequests, PublicFeaturesAndGuidesSendNoToken) {
    ASSERT_TRUE(fetch_features(site_).has_value());
    ASSERT_TRUE(fetch_pergaminos(site_, "/api/public/pergaminos").has_value());
    ASSERT_TRUE(fetch_pergaminos_page(site_, "guides", std::nullopt, std::nullopt, "es").has_value());
    EXPECT_EQ(last_target(), "/api/public/pergaminos/page?cat=guides&locale=es");
    // Checks all three public requests sent so far: none carries a token, but each names the
    // overlay version.
    for (const auto& request : fake_.requests()) {
        EXPECT_FALSE(request.has_header("authorization")) << request.target;
        EXPECT_EQ(request.header("x-overlay-version"), "0.2.114");
    }
    // The category is written even when empty, while an empty section or entry is left out just
    // like an absent one.
    EXPECT_EQ(pergaminos_page_path("", std::string(), std::string(), "es"), "/api/public/pergaminos/page?cat=&locale=es");
    // This is form encoding: a space becomes +, & becomes %26, é its two UTF-8 bytes %C3%A9, and ~
    // becomes %7E, while * - . _ stay as they are. Parameters keep a fixed order: cat, locale,
    // section, entry.
    EXPECT_EQ(pergaminos_page_path("a b&é", std::string("s~1"), std::string("*-._"), "pt-BR"),
              "/api/public/pergaminos/page?cat=a+b%26%C3%A9&locale=pt-BR&section=s%7E1&entry=*-._");
    fake_.set_answer("/api/public/pergaminos/page", CannedAnswer{404, "{}"});
    EXPECT_EQ(fetch_pergaminos_page(site_, "x", std::nullopt, std::nullopt, "es").error(), "pergaminos http 404 Not Found");
    fake_.set_answer("/api/public/pergaminos", CannedAnswer{200, "<html>", "text/html"});
    EXPECT_FALSE(fetch_pergaminos(site_, "/api/public/pergaminos").has_value());
    fake_.set_answer("/api/public/features", CannedAnswer{500, "<html>", "text/html"});
    EXPECT_EQ(fetch_features(site_).error(), "features request failed");
}

// Folding works on a finished text and needs no server, so this test stands outside the fixture.
TEST(CorvStreamFolding, EdgeCasesOfTheStream) {
    struct Case {
        std::string stream;
        std::string content;
        std::optional<std::string> thread;
        std::size_t actions;
        std::optional<std::string> error;
    };
    // Tokens join until a done or error line sets the result: "a" followed by a done with content
    // "whole" gives "whole", and a done without content keeps "abc". A later done replaces the
    // earlier one entirely, so thread t1 and its action are gone, and actions that are not an
    // array count as none. Blank lines, unknown types and values that are not objects are skipped.
    // With no text left, the fixed sentence stands in.
    const Case cases[] = {
        {R"({"type":"token","value":"a"})" "\n" R"({"type":"token","value":"b"})" "\r\n\n  \n" R"({"type":"token","value":"c"})" "\n"
         R"({"type":"done"})",
         "abc", std::nullopt, 0, std::nullopt},
        {R"({"type":"token","value":"a"})" "\n" R"({"type":"done","content":"whole","threadId":"t1","actions":[1,2]})", "whole", "t1", 2,
         std::nullopt},
        {R"({"type":"done","threadId":"t1","actions":[1]})" "\n" R"({"type":"done","actions":{"a":1}})", "Corv no respondió.",
         std::nullopt, 0, std::nullopt},
        {R"({"type":"error","content":"caído"})", "caído", std::nullopt, 0, "caído"},
        {R"({"type":"error","error":"uno"})" "\n" R"({"type":"error"})", "Corv no respondió.", std::nullopt, 0, std::nullopt},
        {R"({"type":7,"value":"x"})" "\n" R"({"type":"other"})" "\n[1]\n" R"({"type":"token","value":"fin"})", "fin", std::nullopt, 0,
         std::nullopt},
        {"", "Corv no respondió.", std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reply = fold_corv_stream(c.stream);
        ASSERT_TRUE(reply.has_value()) << c.stream;
        EXPECT_EQ(reply->content, c.content) << c.stream;
        EXPECT_EQ(reply->threadId, c.thread) << c.stream;
        EXPECT_EQ(reply->actions.size(), c.actions) << c.stream;
        EXPECT_EQ(reply->error, c.error) << c.stream;
    }
    // A last line cut in the middle fails the whole reply; the token already read is not returned
    // as a partial answer.
    EXPECT_FALSE(fold_corv_stream(R"({"type":"token","value":"a"})" "\n{\"type\":\"tok").has_value());
    // Absent values are written as null and the action list as [], so the page finds all four
    // keys, in this order and not sorted.
    EXPECT_EQ(base::to_compact_json(write_corv_chat_reply(*fold_corv_stream(""))),
              R"({"content":"Corv no respondió.","threadId":null,"actions":[],"error":null})");
}

TEST_F(PlatformFeatureRequests, CorvChatPathsAndLimits) {
    std::optional<std::string> token = token_;
    // Captures the optional by reference, so resetting it later turns the same source into a
    // signed-out one.
    const TokenSource signed_in = [&] { return token; };
    fake_.clear_requests();
    EXPECT_EQ(corv_chat(site_, signed_in, "   ", "overlay").error(), "invalid message");
    EXPECT_EQ(corv_chat(site_, signed_in, std::string(1001, 'a'), "overlay").error(), "invalid message");
    EXPECT_TRUE(fake_.requests().empty());
    // Length is measured after trimming: 1002 characters with the outer spaces become exactly
    // 1000, the longest message accepted.
    ASSERT_TRUE(corv_chat(site_, signed_in, " " + std::string(1000, 'a') + " ", "overlay").has_value());
    std::string letters;
    // 400 letters of two UTF-8 bytes each make 800 bytes, within the limit.
    for (int i = 0; i < 400; ++i) letters += "é";
    ASSERT_TRUE(corv_chat(site_, signed_in, letters, "overlay").has_value());

    // The message is trimmed before it is sent, but the page context keeps its outer spaces, as
    // the body below shows.
    const auto member = corv_chat(site_, signed_in, "  ¿dónde bebo?  ", " mapa ");
    ASSERT_TRUE(member.has_value()) << member.error();
    EXPECT_EQ(member->content, "Hola, soy Corv. Te leo desde tu cuenta: ¿dónde bebo?");
    EXPECT_EQ(member->threadId, "th-member");
    auto seen = fake_.requests().back();
    EXPECT_EQ(seen.path, "/api/me/corv/chat");
    EXPECT_EQ(seen.body, R"({"locale":"es","message":"¿dónde bebo?","pageContext":" mapa ","website":""})");
    EXPECT_EQ(seen.header("authorization"), "Bearer " + token_);

    // Having no token is not an error: the same call now goes to the public path as a guest. That
    // path sends no version header either, unlike the public feature and guide requests.
    token.reset();
    const auto guest = corv_chat(site_, signed_in, "hola", "overlay");
    ASSERT_TRUE(guest.has_value()) << guest.error();
    EXPECT_EQ(guest->threadId, "th-guest");
    seen = fake_.requests().back();
    EXPECT_EQ(seen.path, "/api/public/corv/chat");
    EXPECT_FALSE(seen.has_header("authorization"));
    EXPECT_FALSE(seen.has_header("x-overlay-version"));
    EXPECT_EQ(seen.header("content-type"), "application/json");

    // A stream that breaks off inside a line is a failure even though the answer began well.
    fake_.set_fault("/api/public/corv/chat", PlatformFault::CutMidLine);
    EXPECT_FALSE(corv_chat(site_, signed_in, "hola", "overlay").has_value());
    fake_.set_fault("/api/public/corv/chat", PlatformFault::ServerErrorEmpty);
    EXPECT_EQ(corv_chat(site_, signed_in, "hola", "overlay").error(), "corv http 500 Internal Server Error");
}

TEST_F(PlatformFeatureRequests, ATimeLimitPerPath) {
    // The signed-in path keeps the platform's limit; the public one has its own, longer one.
    site_.request_timeout = 300ms;
    site_.public_chat_timeout = 2s;
    std::optional<std::string> token = token_;
    const TokenSource source = [&] { return token; };
    fake_.set_fault("/api/me/corv/chat", PlatformFault::Hold);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(corv_chat(site_, source, "hola", "overlay").has_value());
    // The bound lies between the limits: 300 ms plus ample slack passes, while the public 2 s
    // would fail. It also rules out a second attempt on the public path after the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1800ms);
    fake_.set_fault("/api/public/corv/chat", PlatformFault::Hold);
    token.reset();
    // The answer arrives after 700 ms, past the 300 ms limit and well before 2 s, so success
    // proves that the public limit is in force.
    std::thread release([&] {
        std::this_thread::sleep_for(700ms);
        fake_.release_all();
    });
    EXPECT_TRUE(corv_chat(site_, source, "hola", "overlay").has_value());
    // Destroying a joinable thread ends the process, so the check above is an EXPECT, which lets
    // the test go on to this join.
    release.join();
}

TEST_F(PlatformFeatureRequests, LiveDinoFetchAndItsErrors) {
    const auto full = fetch_live_dino(site_, token_, kLiveDinoFullPath);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_TRUE(full->dinosaur && full->dinosaur->prime_data);
    const auto fast = fetch_live_dino(site_, token_, kLiveDinoFastPath);
    ASSERT_TRUE(fast.has_value()) << fast.error();
    EXPECT_EQ(last_target(), "/api/me/live-dino?fast=1");
    // The fast path brings the dinosaur without its prime data; completing it from an earlier
    // answer is not done at this level.
    EXPECT_FALSE(fast->dinosaur->prime_data);
    fake_.set_answer("/api/me/live-dino", CannedAnswer{502, "<html>gateway</html>", "text/html"});
    EXPECT_EQ(fetch_live_dino(site_, token_, kLiveDinoFullPath).error(), "live-dino HTTP 502 Bad Gateway: <html>gateway</html>");
    // A status without a known reason gets a placeholder, and an empty body still leaves the colon
    // and space at the end.
    fake_.set_answer("/api/me/live-dino", CannedAnswer{599, ""});
    EXPECT_EQ(fetch_live_dino(site_, token_, kLiveDinoFullPath).error(), "live-dino HTTP 599 <unknown status code>: ");
    // A value of the wrong type is refused, not converted: "yes" does not count as true.
    fake_.set_answer("/api/me/live-dino", CannedAnswer{200, R"({"inGame":"yes"})"});
    EXPECT_TRUE(fetch_live_dino(site_, token_, kLiveDinoFullPath).error().starts_with("live-dino parse: "));
    // Bytes that are not UTF-8 fail the whole answer, also inside a text that reads well otherwise.
    const std::string live = R"({"online":true,"inGame":true,"hasLiveDino":false,"name":")";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain parenthesis and cannot continue
    // it.
    fake_.set_answer("/api/me/live-dino", CannedAnswer{200, live + "Ana\xC3\x28\"}"});
    const auto bad_bytes = fetch_live_dino(site_, token_, kLiveDinoFullPath);
    ASSERT_FALSE(bad_bytes.has_value()) << "taken with its bad bytes replaced: " << *bad_bytes->name;
    EXPECT_TRUE(bad_bytes.error().starts_with("live-dino parse: ")) << bad_bytes.error();
    // The three leading bytes are the UTF-8 byte order mark, which is skipped, so the same text
    // with a good name reads normally.
    fake_.set_answer("/api/me/live-dino", CannedAnswer{200, "\xEF\xBB\xBF" + live + "Ana\"}"});
    const auto with_mark = fetch_live_dino(site_, token_, kLiveDinoFullPath);
    ASSERT_TRUE(with_mark.has_value()) << with_mark.error();
    EXPECT_EQ(with_mark->name, "Ana");
}

}  // namespace
