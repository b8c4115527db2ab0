/*
 * Checks how platform_api_request turns a method, path and optional JSON body into one HTTP call
 * to the platform, and how it turns the answer into JSON or an error text. The path rule is tested
 * alone with plain strings. The other tests share a fixture that runs a local fake server, hands
 * out a token and records what arrives, so they can assert both on the result and on what was
 * sent. Answers and faults are set on the fake before the call that should meet them.
 */
#include "corvanth/platform_api_proxy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using thevorn_fakes::CannedAnswer;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// Calls proxy_path_allowed directly, so no server is needed. The prefixes differ in detail: "/api"
// needs its trailing slash, "/auth/voice/" is refused with one, and "/auth/profiles" passes with
// or without it.
TEST(ProxyPath, AllowListAndTheRefusedForms) {
    // The query is held to looser rules than the route, but not to none. "//" and "%2e%2F" pass
    // after the "?", yet a literal ".." or a broken escape such as "%g1" is refused there too. In
    // the route even a well-formed "%2E" or "%2f" is refused. The NUL case passes its length, 8,
    // because a plain literal would be cut to "/api/a", which would test nothing.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/api/", true},
        {"/api/me/friends", true},
        {"/api/me/friends/", true},
        {"/api/me/friends?q=a%20b&next=/x//y&p=%2e%2F", true},  // the query is not a route
        {"/api/me/bounties/b-17/contribute", true},
        {"/auth/voice", true},
        {"/auth/voice/token", true},
        {"/auth/profiles", true},
        {"/auth/profiles/", true},
        {"/auth/profiles/p-42", true},
        {"/api", false},
        {"/", false},
        {"", false},
        {"/auth/voice/", false},
        {"/auth/voice/token/x", false},
        {"/auth/profilesX", false},
        {"/auth/desktop/me", false},
        {"/API/me/friends", false},
        {"https://elsewhere.example/api/x", false},
        {"/api/me/../x", false},
        {"/api/a..b", false},
        {"/api/x?back=..", false},
        {"/api/a b", false},
        {"/api/a\tb", false},
        {"/api/a\nb", false},
        {"/api/a\x7f", false},
        {std::string("/api/a\0b", 8), false},
        {"/api/a#b", false},
        {"/api/a\\b", false},
        {"/api/caf\xC3\xA9", false},
        {"/api/%zz", false},
        {"/api/x%2", false},
        {"/api/x?q=%g1", false},
        {"/api/%2e%2e/auth/desktop/me", false},
        {"/api/%2E", false},
        {"/api/a%2fb", false},
        {"/api/a%2Fb", false},
        {"/api/a%5cb", false},
        {"/api/a%5Cb", false},
        {"/api//x", false},
        {"/auth/profiles//x", false},
        {"/api/./x", false},
        {"/api/x/.", false},
        {"/api/x/./", false},
    };
    // EXPECT rather than ASSERT lets the remaining paths run after a mismatch; the quotes make
    // empty paths and stray blanks visible in the message.
    for (const auto& [path, allowed] : cases) EXPECT_EQ(proxy_path_allowed(path), allowed) << '"' << path << '"';
}

// GoogleTest builds a new fixture for each test, so recorded requests, faults and changes to site_
// don't carry over from one test to the next.
class PlatformProxy : public ::testing::Test {
protected:
    void SetUp() override {
        // The origin and token are read from the fake after it has started. A failed ASSERT here
        // also keeps the test body from running against no server.
        ASSERT_TRUE(fake_.start());
        site_.base_url = fake_.origin();
        token_ = fake_.issue_token(PlatformUser::Member);
        // Captures this and reads token_ when called, so the source follows the member's current
        // value instead of a copy made here.
        signed_in_ = [this] { return std::optional<std::string>(token_); };
    }

    // Signed-in shorthand. It passes site_ at the time of each call, so a test can change a
    // setting such as proxy_timeout between two calls.
    base::Result<base::Json> call(std::string_view method, std::string_view path,
                                  std::optional<base::Json> body = std::nullopt) {
        return platform_api_request(site_, signed_in_, method, path, body);
    }

    PlatformFake fake_;
    PlatformSite site_;
    std::string token_;
    TokenSource signed_in_;
    // An empty optional stands for "no token", which the proxy reports as LOGIN_REQUIRED.
    TokenSource signed_out_ = [] { return std::optional<std::string>(); };
};

TEST_F(PlatformProxy, RefusalsSendNothingInTheirOrder) {
    struct Case {
        // Points at one of the fixture's two sources, which outlive the table.
        TokenSource* tokens;
        std::string method;
        std::string path;
        std::string error;
    };
    // Cases that break two rules fix the order: path, then login, then method. Signed out with
    // HEAD and a bad path gives INVALID_PATH; with a good path the same call gives LOGIN_REQUIRED;
    // only once signed in does HEAD give INVALID_METHOD.
    const std::vector<Case> cases = {
        {&signed_in_, "GET", "/api", "INVALID_PATH"},
        {&signed_in_, "POST", "/api/%2e%2e/auth/desktop/me", "INVALID_PATH"},
        {&signed_in_, "DELETE", "/auth/profiles//x", "INVALID_PATH"},
        {&signed_in_, "GET", "/api/a\\b", "INVALID_PATH"},
        {&signed_out_, "HEAD", "/api/me/../x", "INVALID_PATH"},
        {&signed_out_, "GET", "/api/me/friends", "LOGIN_REQUIRED"},
        {&signed_out_, "HEAD", "/api/me/friends", "LOGIN_REQUIRED"},
        {&signed_in_, "HEAD", "/api/me/friends", "INVALID_METHOD"},
        {&signed_in_, "OPTIONS", "/api/me/friends", "INVALID_METHOD"},
        {&signed_in_, "", "/api/me/friends", "INVALID_METHOD"},
    };
    for (const auto& c : cases) {
        const auto result = platform_api_request(site_, *c.tokens, c.method, c.path, base::Json{{"a", 1}});
        ASSERT_FALSE(result.has_value()) << c.method << " " << c.path;
        EXPECT_EQ(result.error(), c.error) << c.method << " " << c.path;
    }
    // Checked once after the loop, since a request sent by any of the cases would still be in the
    // record.
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(PlatformProxy, MethodsHeadersAndBodies) {
    struct Case {
        std::string method;
        std::optional<base::Json> body;
        std::string sent_method;
        std::string sent_body;  // empty: no body and no Content-Type
    };
    // Methods are trimmed and upper-cased, so " patch\t" goes out as PATCH. A missing or null body
    // becomes "{}" for POST but stays absent for DELETE, which sends a body only when given one.
    // GET drops its body. The PATCH case also pins the key order: b, a goes in and a, b comes out.
    const std::vector<Case> cases = {
        {"POST", std::nullopt, "POST", "{}"},
        {"post", base::Json(nullptr), "POST", "{}"},
        {" patch\t", base::Json{{"b", 2}, {"a", 1}}, "PATCH", R"({"a":1,"b":2})"},
        {"PUT", base::Json::array({1, "x"}), "PUT", R"([1,"x"])"},
        {"DELETE", std::nullopt, "DELETE", ""},
        {"DELETE", base::Json(nullptr), "DELETE", ""},
        {"delete", base::Json{{"invitationId", "i-9"}}, "DELETE", R"({"invitationId":"i-9"})"},
        {"GET", base::Json{{"dropped", true}}, "GET", ""},
    };
    for (const auto& c : cases) {
        // Clearing first means the single request expected below belongs to this case.
        fake_.clear_requests();
        // The blanks around the path are deliberate: the target checked below has them trimmed and
        // the query kept.
        const auto result = call(c.method, " /api/me/clan-invites/x?y=1 ", c.body);
        ASSERT_TRUE(result.has_value()) << c.method << ": " << result.error();
        const auto seen = fake_.requests();
        ASSERT_EQ(seen.size(), 1u);
        const auto& request = seen[0];
        EXPECT_EQ(request.method, c.sent_method);
        EXPECT_EQ(request.target, "/api/me/clan-invites/x?y=1");
        EXPECT_EQ(request.body, c.sent_body) << c.method;
        EXPECT_EQ(request.has_header("content-type"), !c.sent_body.empty()) << c.method;
        if (!c.sent_body.empty()) {
            EXPECT_EQ(request.header("content-type"), "application/json");
        }
        EXPECT_EQ(request.header("authorization"), "Bearer " + token_);
        // The version is spelled out here, so this line has to change together with the version
        // the proxy sends.
        EXPECT_EQ(request.header("x-overlay-version"), "0.2.114");
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ((*result)["method"], c.sent_method);  // the echo's answer comes back as it is
    }
}

TEST_F(PlatformProxy, AnswersAndErrorTexts) {
    fake_.set_answer("/api/me/empty", {204, "", ""});
    fake_.set_answer("/api/me/blank", {200, " \n\t", "text/plain"});
    fake_.set_answer("/api/me/word", {200, "pong", "text/plain"});
    // The error member is a number, not a string, so the result falls back to REQUEST_FAILED.
    fake_.set_answer("/api/me/number-error", {500, R"({"error":5,"detail":"d"})"});
    fake_.set_answer("/api/me/html", {500, "<html>boom</html>", "text/html"});
    fake_.set_answer("/api/me/conflict", {409, R"({"error":"CLAN_CONFLICT","detail":"already-in-clan"})"});
    fake_.set_answer("/api/me/clans/invites", {409, R"({"detail":"no-error-member"})"});
    // Refusals with a detail on clan paths (the fake's clan world answers these paths otherwise).
    fake_.set_answer("/api/me/clans", {409, R"({"error":"CLAN_CONFLICT","detail":"already-in-clan"})"});
    fake_.set_answer("/api/me/clans/c-1/join", {409, R"({"error":"CLAN_CONFLICT","detail":"already-in-clan"})"});
    fake_.set_fault("/api/me/suspended", PlatformFault::ForbiddenOther);
    fake_.set_fault("/api/me/down", PlatformFault::ServerErrorEmpty);
    fake_.set_fault("/api/me/maintenance", PlatformFault::MalformedSuccess);

    struct Case {
        std::string path;
        bool ok;
        std::string expected;  // compact JSON or the error text
    };
    // An empty or blank success becomes "{}", and success text that isn't JSON is wrapped as
    // {"raw": ...}. The detail is joined with "|" only on the clans paths: the same 409 body gives
    // "CLAN_CONFLICT" at /api/me/conflict but "CLAN_CONFLICT|already-in-clan" at /api/me/clans.
    // The last three paths have no answer set in this test, so they show the fake's own replies
    // passing through unchanged.
    const std::vector<Case> cases = {
        {"/api/me/empty", true, "{}"},
        {"/api/me/blank", true, "{}"},
        {"/api/me/word", true, R"({"raw":"pong"})"},
        {"/api/me/maintenance", true, R"({"raw":"<html><body>maintenance</body></html>"})"},
        {"/api/me/number-error", false, "REQUEST_FAILED"},
        {"/api/me/html", false, "REQUEST_FAILED"},
        {"/api/me/down", false, "REQUEST_FAILED"},
        {"/api/me/suspended", false, "banned"},
        {"/api/me/conflict", false, "CLAN_CONFLICT"},
        {"/api/me/clans", false, "CLAN_CONFLICT|already-in-clan"},
        {"/api/me/clans/c-1/join", false, "CLAN_CONFLICT|already-in-clan"},
        {"/api/me/clans/invites", false, "REQUEST_FAILED|no-error-member"},
        {"/api/me/wallet", true, R"({"membership":{"tier":{"name":"Gold"}}})"},
        {"/api/me/vornpilot-balance", true, R"({"balance":1250})"},
        {"/auth/voice", true, R"({"config":{"enabled":true},"eligible":true,"reason":null})"},
    };
    for (const auto& c : cases) {
        const auto result = call("GET", c.path);
        // The message is built only on a mismatch, which is why its branches look swapped: if
        // success was expected and missing, there is an error to print, and the other way round.
        // Once this passes, the next line can pick by c.ok.
        ASSERT_EQ(result.has_value(), c.ok) << c.path << ": " << (c.ok ? result.error() : base::to_compact_json(*result));
        EXPECT_EQ(c.ok ? base::to_compact_json(*result) : result.error(), c.expected) << c.path;
    }
}

TEST_F(PlatformProxy, SavedProfilesRoundTrip) {
    const auto saved = call("POST", "/auth/profiles", base::Json{{"name", "North"}, {"marks", base::Json::array()}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_EQ((*saved)["profiles"].size(), 1u);
    // The id comes from the answer, so the DELETE below names the profile the fake really stored.
    const std::string id = (*saved)["profiles"][0]["id"];
    const auto removed = call("DELETE", "/auth/profiles/" + id);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_TRUE((*removed)["profiles"].empty());
}

TEST_F(PlatformProxy, NothingLeavesThePlatformAndAnswersAreCapped) {
    // A second server stands in for another host; its request record shows whether the redirect
    // was followed.
    PlatformFake elsewhere;
    ASSERT_TRUE(elsewhere.start());
    fake_.set_fault("/api/me/shop/buy", PlatformFault::RedirectOffHost);
    fake_.set_redirect_target(elsewhere.origin() + "/api/me/shop/buy");
    const auto bought = call("POST", "/api/me/shop/buy", base::Json{{"item", "skin-1"}});
    ASSERT_FALSE(bought.has_value());
    EXPECT_EQ(bought.error(), "REQUEST_FAILED");
    EXPECT_TRUE(elsewhere.requests().empty());
    // A count of one shows the purchase was sent and not repeated after the redirect.
    EXPECT_EQ(fake_.request_count("/api/me/shop/buy"), 1u);

    fake_.set_fault("/api/me/huge", PlatformFault::Oversize);
    const auto huge = call("GET", "/api/me/huge");
    ASSERT_FALSE(huge.has_value());
    // The cap is 16 MiB, 16 * 1024 * 1024 = 16777216 bytes, and an answer over it is an error
    // rather than a shortened body.
    EXPECT_NE(huge.error().find("exceeds 16777216 bytes"), std::string::npos) << huge.error();

    fake_.set_fault("/api/me/slow", PlatformFault::Hold);
    // Shortened only now, so the earlier calls run with the default timeout and this one doesn't
    // hold up the test.
    site_.proxy_timeout = std::chrono::milliseconds(300);
    const auto slow = call("GET", "/api/me/slow");
    // Releases the held request before the assertions, because a failed ASSERT returns from the
    // test at once and would skip it.
    fake_.release_all();
    ASSERT_FALSE(slow.has_value());
    EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
    // The error text must not carry the bearer token.
    EXPECT_EQ(slow.error().find(token_), std::string::npos);
}

}  // namespace
