/*
 * Checks the desktop sign-in from an announced deep link to a stored platform token. The
 * AuthCallback tests call the address and error-text functions directly; the SignInTest tests run
 * PlatformSignIn against PlatformFake, with a token store in a temporary directory and a clock
 * moved by hand. In that flow corvanth_login_url() arms one pending sign-in, and
 * complete_deep_link_login() checks the address, then uses up the pending sign-in, then trades the
 * code at /auth/desktop/token and saves the token. The tests look at the answer, the stored token
 * and the requests the fake received.
 */
#include "corvanth/platform_sign_in.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvanth/auth_callback.hpp"
#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using namespace std::chrono_literals;
using thevorn_fakes::CannedAnswer;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// The listener sorts more loosely than callback_code() judges: the https address and the authx
// host count as platform sign-ins here and are refused later with bad-scheme or bad-host. An
// address with both code and token goes to the platform sign-in.
TEST(AuthCallback, ListenerSortsAnnouncedAddresses) {
    struct Case {
        std::string address;
        std::optional<DeepLinkKind> kind;
    };
    const std::vector<Case> cases = {
        {"thevornzandri-map://auth?code=abc", DeepLinkKind::PlatformSignIn},
        {"THEVORNZANDRI-MAP://auth?code=abc", DeepLinkKind::PlatformSignIn},  // the scheme is lower-cased
        {"thevornzandri-map://AUTH?code=abc", std::nullopt},                  // the host is not
        {"thevornzandri-map://auth?token=t1", DeepLinkKind::TokenSignIn},
        {"thevornzandri-map://auth?code=a&token=t", DeepLinkKind::PlatformSignIn},
        {"https://auth.example/?code=1", DeepLinkKind::PlatformSignIn},  // reaches the scheme check
        {"thevornzandri-map://authx?code=1", DeepLinkKind::PlatformSignIn},
        {"thevornzandri-map://map?x=1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto links = parse_auth_callback(base::Json::array({c.address}));
        if (!c.kind) {
            EXPECT_TRUE(links.empty());
        } else {
            ASSERT_EQ(links.size(), 1u);
            EXPECT_EQ(links[0].kind, *c.kind);
        }
    }
    EXPECT_TRUE(parse_auth_callback(base::Json("thevornzandri-map://auth?code=abc")).empty());
    // One item that is not a string, or on the next line not a URL, empties the whole answer,
    // though the first address alone would give a link.
    EXPECT_TRUE(parse_auth_callback(base::Json::array({"thevornzandri-map://auth?code=abc", 5})).empty());
    EXPECT_TRUE(parse_auth_callback(base::Json::array({"thevornzandri-map://auth?code=abc", "::not an url"})).empty());
    EXPECT_EQ(parse_auth_callback(base::Json::array({"thevornzandri-map://auth?code=a", "thevornzandri-map://auth?code=b"})).size(),
              2u);
}

TEST(AuthCallback, AddressChecksAndTheCode) {
    struct Case {
        std::string address;
        bool ok;
        std::string code_or_error;
    };
    // The first code pair wins, and %20 and + both decode to a space. An empty code or a bare code
    // key still counts as present, while codex does not. Port, path and fragment are ignored.
    const std::vector<Case> cases = {
        {"thevornzandri-map://auth?code=abc", true, "abc"},
        {"thevornzandri-map://auth/?x=1&code=a%20b", true, "a b"},
        {"thevornzandri-map://auth?code=a+b&code=second", true, "a b"},
        {"thevornzandri-map://auth?code=", true, ""},
        {"thevornzandri-map://auth?code", true, ""},
        {"thevornzandri-map://auth:8080/p?code=x#frag", true, "x"},
        {"THEVORNZANDRI-MAP://auth?code=abc", true, "abc"},
        {"https://auth/?code=abc", false, "bad-scheme"},
        {"thevornzandri-map://authx?code=abc", false, "bad-host"},
        {"thevornzandri-map://AUTH?code=abc", false, "bad-host"},
        {"thevornzandri-map://auth?codex=1&token=t", false, "missing-code"},
        {"thevornzandri-map://auth", false, "missing-code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto code = callback_code(c.address);
        ASSERT_EQ(code.has_value(), c.ok) << (code ? *code : code.error());
        EXPECT_EQ(code ? *code : code.error(), c.code_or_error);
    }
    // The port makes the address unparsable. A parser's message could quote its input, so the
    // error is searched for the code rather than compared with a fixed text.
    const auto broken = callback_code("thevornzandri-map://auth:notaport?code=secret");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().find("secret"), std::string::npos);
}

// The text is bounded in bytes and stays on one log line: the newline becomes the four characters
// \x0a, and each occurrence of the code becomes ***.
TEST(AuthCallback, LoggableErrorMasksCutsAndEscapes) {
    EXPECT_EQ(loggable_sign_in_error("bad code c-1 (c-1)\n", "c-1"), "bad code *** (***)\\x0a");
    // An empty code must leave the text alone, since an empty search string matches at every
    // position.
    EXPECT_EQ(loggable_sign_in_error("plain", ""), "plain");
    EXPECT_EQ(loggable_sign_in_error(std::string(600, 'x'), "c").size(), 512u);
    // The last character takes two bytes, so the input is 513 bytes long and a cut at 512 would
    // split it. The cut moves back to 511 instead.
    EXPECT_EQ(loggable_sign_in_error(std::string(511, 'x') + "\xC3\xA9", "c").size(), 511u);
}

class SignInTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running. The fake must start before
    // origin() is read for the site.
    void SetUp() override {
        ASSERT_TRUE(fake.start());
        // Test name and process id keep simultaneous runs apart; remove_all() clears what an
        // earlier process with the same id may have left.
        dir = std::filesystem::temp_directory_path() /
              ("sign_in_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        tokens = std::make_shared<PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        PlatformSite site;
        site.base_url = fake.origin();
        site.request_timeout = 3s;
        auth = std::make_shared<PlatformAuth>(site, tokens, clock);
        sign_in = std::make_unique<PlatformSignIn>(auth, clock, 300ms);
    }
    // The held-logout test ends with its request still held, so held answers are released before
    // the server stops.
    void TearDown() override {
        fake.release_all();
        fake.stop();
        std::filesystem::remove_all(dir);
    }
    std::string callback(const std::string& code) { return std::string(thevorn_fakes::kDeepLinkAuthPrefix) + code; }
    std::size_t exchanges() { return fake.request_count("/auth/desktop/token"); }

    PlatformFake fake;
    base::ManualClock clock;
    std::filesystem::path dir;
    std::shared_ptr<PlatformTokenStore> tokens;
    std::shared_ptr<PlatformAuth> auth;
    std::unique_ptr<PlatformSignIn> sign_in;
};

// The row with a bad host and nothing pending shows that the address is judged before the pending
// sign-in.
TEST_F(SignInTest, CallbackNeedsASignInStartedInTheApp) {
    struct Case {
        const char* name;
        bool arm;
        std::chrono::milliseconds after;
        std::string address;  // "{code}" is replaced by a fresh code
        std::optional<std::string> error;
    };
    // The pending sign-in lasts ten minutes, end excluded: 599999ms after arming the callback is
    // taken, at 600s it is refused.
    const std::vector<Case> cases = {
        {"cold start", false, 0ms, "thevornzandri-map://auth?code={code}", "no-pending-sign-in"},
        {"pending", true, 0ms, "thevornzandri-map://auth?code={code}", std::nullopt},
        {"pending, path and other pairs", true, 0ms, "thevornzandri-map://auth/?x=1&code={code}", std::nullopt},
        {"just before expiry", true, 599999ms, "thevornzandri-map://auth?code={code}", std::nullopt},
        {"expired", true, 600s, "thevornzandri-map://auth?code={code}", "no-pending-sign-in"},
        {"bad scheme, pending", true, 0ms, "https://auth/?code={code}", "bad-scheme"},
        {"bad host, pending", true, 0ms, "thevornzandri-map://authx?code={code}", "bad-host"},
        {"no code, pending", true, 0ms, "thevornzandri-map://auth?token=t", "missing-code"},
        {"bad host, none pending", false, 0ms, "thevornzandri-map://authx?code={code}", "bad-host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_requests();
        // The rows share one store, so a token saved by an earlier success would break the
        // no-token check of a later refusal.
        ASSERT_TRUE(tokens->delete_platform_token());
        if (c.arm) {
            EXPECT_EQ(sign_in->corvanth_login_url(), fake.origin() + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone");
        }
        clock.advance(c.after);
        std::string address = c.address;
        const std::string code = fake.issue_code(PlatformUser::Member);
        if (const auto at = address.find("{code}"); at != std::string::npos) address.replace(at, 6, code);
        const auto state = sign_in->complete_deep_link_login(address);
        if (c.error) {
            ASSERT_FALSE(state);
            EXPECT_EQ(state.error(), *c.error);
            EXPECT_EQ(exchanges(), 0u);
            EXPECT_FALSE(tokens->load_platform_token());
        } else {
            ASSERT_TRUE(state) << state.error();
            EXPECT_TRUE(state->logged_in);
            EXPECT_EQ(tokens->load_platform_token(), fake.last_token());
            const auto request = fake.requests().back();
            // The exact text is compared, so an extra field or a space would fail. The exchange
            // carries no bearer token, as none is stored at this point.
            EXPECT_EQ(request.body, R"({"code":")" + code + R"("})");
            EXPECT_FALSE(request.has_header("authorization"));
            EXPECT_FALSE(request.has_header("x-overlay-version"));
            EXPECT_EQ(request.header("content-type"), "application/json");
        }
        // A failed address check leaves the pending sign-in for the right callback; clear it.
        if (c.arm && c.error && *c.error != "no-pending-sign-in") {
            // Success here also proves that the failed check did not use up the pending sign-in.
            EXPECT_TRUE(sign_in->complete_deep_link_login(callback(fake.issue_code(PlatformUser::Member))));
        }
    }
}

// Holding the token route keeps the winner inside its exchange while the other callback may
// arrive. The pending sign-in has to be taken before the request goes out; if it were cleared
// after the answer, both threads could send one.
TEST_F(SignInTest, TwoCallbacksGiveOneExchange) {
    sign_in->corvanth_login_url();
    fake.set_fault("/auth/desktop/token", PlatformFault::Hold);
    const std::string first = fake.issue_code(PlatformUser::Member);
    const std::string second = fake.issue_code(PlatformUser::NonMember);
    std::vector<base::Result<AuthState>> answers(2);
    std::thread a([&] { answers[0] = sign_in->complete_deep_link_login(callback(first)); });
    std::thread b([&] { answers[1] = sign_in->complete_deep_link_login(callback(second)); });
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/token", 1));
    fake.release_all();
    a.join();
    b.join();
    EXPECT_EQ(exchanges(), 1u);
    // Either thread may win; the two bools add up to the number of successes.
    const int won = answers[0].has_value() + answers[1].has_value();
    EXPECT_EQ(won, 1);
    for (const auto& answer : answers) {
        if (!answer) {
            EXPECT_EQ(answer.error(), "no-pending-sign-in");
        }
    }
    EXPECT_EQ(tokens->load_platform_token(), fake.last_token());
}

TEST_F(SignInTest, ExchangeFailuresWriteNoToken) {
    struct Case {
        const char* name;
        CannedAnswer answer;
        std::string error;
    };
    // A refusal's body is passed on as it came, and an empty one becomes login-failed. The last
    // row has a token but no user: the answer must be read in full before the token is saved.
    const std::vector<Case> cases = {
        {"400 body", {400, R"({"error":"invalid_code"})"}, R"({"error":"invalid_code"})"},
        {"400 empty", {400, ""}, "login-failed"},
        {"2xx without user", {200, R"({"token":"t"})"}, "missing field `user`"},
    };
    auth->fetch_auth_state(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.set_answer("/auth/desktop/token", c.answer);
        // The code c also occurs in invalid_code, yet the body comes back unmasked. Masking
        // belongs to the deep-link path tested below, not to this call.
        const auto state = sign_in->exchange_login_code("c");
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error(), c.error);
        EXPECT_FALSE(tokens->load_platform_token());
    }
}

TEST_F(SignInTest, DeepLinkErrorHidesTheCode) {
    sign_in->corvanth_login_url();
    fake.set_answer("/auth/desktop/token", CannedAnswer{400, "unknown code c-secret\n", "text/plain"});
    const auto state = sign_in->complete_deep_link_login(callback("c-secret"));
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(), "unknown code ***\\x0a");
}

TEST_F(SignInTest, ExchangeAnswersMemberAndEmptiesTheCache) {
    // Fills the cache with a member first; otherwise the later check for an empty cache would
    // prove nothing.
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    ASSERT_TRUE(auth->fetch_auth_state(false).guild_member);
    const auto state = sign_in->exchange_login_code(fake.issue_code(PlatformUser::NonMember));
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(state->guild_member);  // built here, not fetched
    EXPECT_FALSE(state->on_corvanth_server);
    EXPECT_EQ(state->error, std::nullopt);
    EXPECT_FALSE(auth->cached_state());
    EXPECT_FALSE(auth->fetch_auth_state(false).guild_member);  // the platform's own word
}

TEST_F(SignInTest, LogoutWithAndWithoutTokenAndAgainstAHeldAnswer) {
    // Without a token: nothing sent, still signed out.
    ASSERT_TRUE(sign_in->platform_logout());
    EXPECT_EQ(fake.requests().size(), 0u);

    const auto token = fake.issue_token(PlatformUser::Member);
    ASSERT_TRUE(tokens->save_platform_token(token));
    ASSERT_TRUE(auth->fetch_auth_state(false).logged_in);
    ASSERT_TRUE(sign_in->platform_logout());
    // The logout has to send the token to the platform before it deletes the local copy, or this
    // header could not be filled.
    const auto request = fake.requests().back();
    EXPECT_EQ(request.path, "/auth/desktop/logout");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token);
    EXPECT_FALSE(request.has_header("x-overlay-version"));
    EXPECT_TRUE(request.body.empty());
    EXPECT_FALSE(fake.token_valid(token));
    EXPECT_FALSE(tokens->load_platform_token());
    EXPECT_FALSE(auth->cached_state());

    // The platform does not answer: the timeout passes and the local sign-out happens anyway.
    ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(PlatformUser::Member)));
    ASSERT_TRUE(auth->fetch_auth_state(false).logged_in);
    fake.set_fault("/auth/desktop/logout", PlatformFault::Hold);
    // Real time is measured because the ManualClock stands still during the wait. The bound equals
    // the request timeout, so a logout that waited for that timeout would fail.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(sign_in->platform_logout());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(tokens->load_platform_token());
    EXPECT_FALSE(auth->cached_state());
}

}  // namespace
