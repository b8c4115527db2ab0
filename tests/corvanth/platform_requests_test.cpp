/*
 * Checks the platform HTTP helpers against a fake server, and the handling of response bodies
 * without one. The fixture starts a fresh fake for each networked test, points the site at it and
 * obtains a member token. Tests then set a fault for a path, send a request and look both at the
 * result and at what the server recorded. A received answer of any status counts as success at
 * this level; turning statuses and bodies into values or error texts is a separate step, tested on
 * responses built by hand.
 */
#include "corvanth/platform_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// Each test gets its own instance, so faults, recorded requests and a shortened timeout do not
// carry over to the next one.
class PlatformRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake must be running before its origin is used. A fatal failure here keeps the test
        // body from running against a server that is not there.
        ASSERT_TRUE(fake_.start());
        site_.base_url = fake_.origin();
        token_ = fake_.issue_token(PlatformUser::Member);
    }

    PlatformFake fake_;
    PlatformSite site_;
    std::string token_;
};

TEST_F(PlatformRequests, GetAndPostCarryTheTokenAndTheVersionHeader) {
    const auto got = platform_get(site_, "/api/me/live-dino?fast=1", token_);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->status, 200);
    const auto posted = platform_post_json(site_, "/api/me/storage/store", token_,
                                           base::Json::parse(R"({"slot":"3","mode":"swap","a":[1.5,2]})"));
    ASSERT_TRUE(posted.has_value()) << posted.error();

    const auto seen = fake_.requests();
    // Checked fatally because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/me/live-dino?fast=1");  // the path with its query, as given
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].header("content-type"), "application/json");
    // Keys go out sorted, not in the order given: slot, mode, a becomes a, mode, slot.
    EXPECT_EQ(seen[1].body, R"({"a":[1.5,2],"mode":"swap","slot":"3"})");
    for (const auto& request : seen) {
        EXPECT_EQ(request.header("authorization"), "Bearer " + token_);
        // The version is spelled out, so it has to be changed here together with the one the
        // client sends.
        EXPECT_EQ(request.header("x-overlay-version"), "0.2.114");
    }
}

// The result holds an error only when no answer arrived; here both 500 and 401 come back as
// ordinary responses, so callers have to look at the status themselves.
TEST_F(PlatformRequests, AnyStatusIsAnAnswer) {
    fake_.set_fault("/api/me/feed", PlatformFault::ServerErrorEmpty);
    const auto failed = platform_get(site_, "/api/me/feed", token_);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->status, 500);
    const auto gated = platform_get(site_, "/auth/desktop/me", "not-a-token");
    ASSERT_TRUE(gated.has_value());
    EXPECT_EQ(gated->status, 401);
}

TEST_F(PlatformRequests, RedirectsStayOnThePlatformOrigin) {
    PlatformFake elsewhere;
    ASSERT_TRUE(elsewhere.start());

    // Within the origin a redirect is followed with the token.
    fake_.set_fault("/api/me/moved", PlatformFault::RedirectOffHost);
    fake_.set_redirect_target(fake_.origin() + "/api/echo");
    const auto followed = platform_get(site_, "/api/me/moved", token_);
    ASSERT_TRUE(followed.has_value()) << followed.error();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(fake_.requests().back().header("authorization"), "Bearer " + token_);

    // Elsewhere, or under another name of the same server, it comes back as its status: neither
    // the token nor a POST body goes on.
    const std::string other_name = "http://localhost:" + fake_.origin().substr(fake_.origin().rfind(':') + 1);
    // The first target is another server. The second reaches this same fake, because only the host
    // name is swapped and the port is kept, which shows that origins are compared by name and not
    // by where they lead.
    for (const std::string& target : {elsewhere.origin() + "/api/echo", other_name + "/api/echo"}) {
        // Clears the log for each target, so the count of two at the end covers just this round's
        // GET and POST.
        fake_.clear_requests();
        fake_.set_redirect_target(target);
        const auto got = platform_get(site_, "/api/me/moved", token_);
        ASSERT_TRUE(got.has_value()) << got.error();
        // A 307 asks for the same method and body again, so following it would have repeated the
        // POST at the target.
        EXPECT_EQ(got->status, 307) << target;
        EXPECT_EQ(got->header("location"), target);
        const auto posted = platform_post_json(site_, "/api/me/moved", token_, base::Json{{"buy", 1}});
        ASSERT_TRUE(posted.has_value()) << posted.error();
        EXPECT_EQ(posted->status, 307);
        EXPECT_EQ(platform_error_text(*posted, "purchase failed").error(), "purchase failed");
        EXPECT_EQ(fake_.requests().size(), 2u) << target;  // only the two redirected requests
    }
    // Covers the other server only; a request followed to the localhost name would have shown up
    // in the count of two above.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(PlatformRequests, AnswersAreCappedAt16MiB) {
    fake_.set_fault("/api/me/storage", PlatformFault::Oversize);
    // One byte past 16777216 must fail and exactly that many must pass, so the limit itself still
    // belongs to the allowed sizes.
    fake_.set_oversize_bytes(kPlatformBodyCap + 1);
    const auto over = platform_get(site_, "/api/me/storage", token_);
    ASSERT_FALSE(over.has_value());
    EXPECT_NE(over.error().find("exceeds 16777216 bytes"), std::string::npos) << over.error();
    fake_.set_oversize_bytes(kPlatformBodyCap);
    const auto at_cap = platform_get(site_, "/api/me/storage", token_);
    ASSERT_TRUE(at_cap.has_value()) << at_cap.error();
    EXPECT_EQ(at_cap->body.size(), kPlatformBodyCap);
}

TEST_F(PlatformRequests, TransportFailuresAreTheClientsTextWithoutTheToken) {
    fake_.set_fault("/api/me/feed", PlatformFault::Hold);
    // Short enough to keep the test quick, as the held request is never answered before the client
    // gives up.
    site_.request_timeout = std::chrono::milliseconds(300);
    const auto held = platform_get(site_, "/api/me/feed?after=1&since=2", token_);
    // Lets the held request go before the first fatal check, so an early return cannot leave it
    // waiting.
    fake_.release_all();
    ASSERT_FALSE(held.has_value());
    EXPECT_NE(held.error().find("timed out"), std::string::npos) << held.error();
    EXPECT_EQ(held.error().find("after=1"), std::string::npos) << held.error();  // no query in error texts

    PlatformSite closed{.base_url = "http://127.0.0.1:1"};
    const auto refused = platform_get(closed, "/api/me/feed", token_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().find(token_), std::string::npos);

    // A token the client refuses to put in a header is never sent nor shown.
    fake_.clear_requests();
    // The line break would end the header and start a second one, so the request has to be refused
    // before anything is sent.
    const std::string bad_token = "tok\r\nX-Injected: 1";
    const auto bad = platform_post_json(site_, "/api/me/feed", bad_token, base::Json::object());
    ASSERT_FALSE(bad.has_value());
    // The search also matches the word "token", so the error text may not contain that word
    // either.
    EXPECT_EQ(bad.error().find("tok"), std::string::npos) << bad.error();
    EXPECT_TRUE(fake_.requests().empty());
}

// Sets only status and body, which lets the cases use statuses such as 199 without a server having
// to send them.
base::http::Response answer(int status, std::string body) {
    base::http::Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

TEST(PlatformErrorText, SuccessValuesAndErrorTexts) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string expected;  // compact JSON of the value, or the error text
    };
    // Statuses 200 to 299 succeed, and a body that is not JSON is wrapped as `raw`, even when
    // empty. Outside that range a text `message` wins. A `message` of another type still hides
    // `error`, so `{"message":5,"error":"NOT_FOUND"}` gives the default.
    const std::vector<Case> cases = {
        {200, "<html>hi</html>", true, R"({"raw":"<html>hi</html>"})"},
        {200, "", true, R"({"raw":""})"},
        {200, "null", true, "null"},
        {200, " [1,2] \n", true, "[1,2]"},
        {299, R"({"b":1,"a":2})", true, R"({"a":2,"b":1})"},
        {200, "\xEF\xBB\xBF{\"a\":1}", true, R"({"a":1})"},
        {200, "\"a\xFF\xE2\x82z\"", true, "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\""},
        {200, "{} x", true, R"({"raw":"{} x"})"},
        {404, R"({"message":"no dino"})", false, "no dino"},
        {404, R"({"error":"NOT_FOUND"})", false, "NOT_FOUND"},
        {404, R"({"message":5,"error":"NOT_FOUND"})", false, "default"},
        {404, R"({"message":null,"error":"NOT_FOUND"})", false, "default"},
        {404, R"({"error":false})", false, "default"},
        {404, R"(["message"])", false, "default"},
        {500, "", false, "default"},
        {500, "Internal Server Error", false, "default"},
        {199, R"({"ok":true})", false, "default"},
        {300, "", false, "default"},
    };
    for (const auto& c : cases) {
        const auto result = platform_error_text(answer(c.status, c.body), "default");
        // Has to be fatal, since the next line picks the value or the error by the expected
        // outcome.
        ASSERT_EQ(result.has_value(), c.ok) << c.status << " " << c.body;
        EXPECT_EQ(c.ok ? base::to_compact_json(*result) : result.error(), c.expected) << c.status << " " << c.body;
    }
}

// A sequence cut short counts once: F0 9F A6 before `z` gives one replacement and the `z` stays.
// Bytes that can never start a valid sequence count singly, so C0 AF gives two and the encoded
// surrogate ED A0 80 three. A leading byte-order mark is dropped.
TEST(PlatformBodyText, BrokenSequencesBecomeOneReplacementEach) {
    EXPECT_EQ(decode_body_text("plain"), "plain");
    EXPECT_EQ(decode_body_text("\xEF\xBB\xBFx"), "x");
    EXPECT_EQ(decode_body_text("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(decode_body_text("\xF0\x9F\xA6z"), "\xEF\xBF\xBDz");
    EXPECT_EQ(decode_body_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_body_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_body_text("\xF0\x9F\xA6\x96"), "\xF0\x9F\xA6\x96");
}

}  // namespace
