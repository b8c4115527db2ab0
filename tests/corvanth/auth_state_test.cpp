/*
 * Checks that the platform token is kept protected on disk, that auth records are read strictly
 * and written in a fixed form, and that PlatformAuth turns the platform's answers into a member,
 * signed-out or failure state. The store tests need just a temporary directory and a fake key
 * store. The PlatformAuth tests talk to a local fake: sign_in takes a token from the fake and
 * saves it in the store, and PlatformAuth reads it there and sends it to /auth/desktop/me.
 * Counting those requests tells a cached answer from one that was asked for, and a manual clock
 * decides how old the cache is.
 */
#include "corvanth/auth_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "platform_fake.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;
using namespace std::chrono_literals;
using thevorn_fakes::CannedAnswer;
using thevorn_fakes::PlatformFake;
using thevorn_fakes::PlatformFault;
using thevorn_fakes::PlatformUser;

// The process id keeps parallel runs of the binary apart. The directory is removed but not
// created, so a store has to create it itself before its first save can succeed.
std::filesystem::path fresh_dir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("auth_state_test_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

// The mask drops the file type bits so that the result compares with a plain 0600. If stat fails,
// the zeroed struct gives 0, which no test here expects, so a missing file shows as a mismatch.
std::uint32_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Walks one file through its life. Every way of spoiling it must read as no token, not as an
// exception or as wrong text, because a caller can answer "no token" by asking for a new sign-in.
TEST(PlatformToken, RoundTripPrivateFileAndUnusableFilesReadAsNone) {
    const auto dir = fresh_dir("token");
    auto keys = std::make_shared<platform::FakeUserDataKeyStore>();
    PlatformTokenStore store(dir, keys);
    EXPECT_FALSE(store.load_platform_token());
    EXPECT_TRUE(store.delete_platform_token());  // nothing to remove is fine

    ASSERT_TRUE(store.save_platform_token("tok-secret"));
    EXPECT_EQ(store.load_platform_token(), "tok-secret");
    EXPECT_EQ(mode_of(store.path()), 0600u);
    // A save must leave no temporary sibling behind, since that would be a second copy of the
    // token that deleting the main file does not remove.
    EXPECT_FALSE(std::filesystem::exists(store.path().string() + ".tmp"));
    const auto bytes = base::read_file(store.path());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find("tok-secret"), std::string::npos);  // never in the clear

    ASSERT_TRUE(store.save_platform_token(""));
    EXPECT_EQ(store.load_platform_token(), "");  // an empty token is still a token

    // Another key, a flipped byte, plain JSON, a lost key.
    ASSERT_TRUE(store.save_platform_token("tok-b"));
    // Same directory, so the same file; the key is the one thing that differs.
    PlatformTokenStore other(dir, std::make_shared<platform::FakeUserDataKeyStore>());
    EXPECT_FALSE(other.load_platform_token());

    // One changed bit in the middle leaves the length as it was. The load must still notice it, so
    // the protection has to verify the content and not merely decrypt it.
    auto flipped = *base::read_file(store.path());
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    // The temporary stream closes at the end of this statement, so the changed bytes are on disk
    // before the load that follows.
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << flipped;
    EXPECT_FALSE(store.load_platform_token());

    // This has the very shape the store protects, but unprotected. Accepting it would let a file
    // that was never encrypted pass as a stored token.
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << R"({"token":"plain"})";
    EXPECT_FALSE(store.load_platform_token());

    // The file is made good again first; otherwise the next load would fail because of the plain
    // JSON and prove nothing about the key.
    ASSERT_TRUE(store.save_platform_token("tok-c"));
    // The store shares this key store object, so the loss reaches it without a new
    // PlatformTokenStore.
    keys->lose_key();
    EXPECT_FALSE(store.load_platform_token());

    // Saving works again after the key is lost, so a lost key costs one sign-in and does not block
    // later ones.
    ASSERT_TRUE(store.save_platform_token("tok-d"));
    ASSERT_TRUE(store.delete_platform_token());
    EXPECT_FALSE(std::filesystem::exists(store.path()));
    std::filesystem::remove_all(dir);
}

// Undoes the protection with the same key store and pins the exact inner text: no spaces, one key,
// and the quote in the token escaped. A change here would make files already on disk unreadable to
// a strict reader.
TEST(PlatformToken, ProtectedContentIsTheCompactStoredToken) {
    const auto dir = fresh_dir("content");
    auto keys = std::make_shared<platform::FakeUserDataKeyStore>();
    PlatformTokenStore store(dir, keys);
    ASSERT_TRUE(store.save_platform_token("a\"b"));
    auto plain = platform::unprotect_user_data(*keys, *base::read_file(store.path()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), R"({"token":"a\"b"})");
    std::filesystem::remove_all(dir);
}

// The reader ignores unknown keys but refuses a missing required field, a wrong type, a repeated
// key and a key in other letter case. The writer always produces one fixed key order, with absent
// values as null.
TEST(AuthRecords, ReaderAndWriter) {
    struct Case {
        std::string text;
        bool readable;
    };
    // The first row is used again below as the sample for the writer, so it has to stay first and
    // readable.
    const std::vector<Case> cases = {
        {R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":false,"user":{"id":"u1","displayName":"A"}})", true},
        {R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":false,"user":null,"extra":[1]})", true},
        {R"({"loggedIn":true,"onCorvanthServer":false})", false},  // guildMember missing
        {R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":false,"user":{"id":7,"displayName":"A"}})", false},
        {R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":false,"user":{"id":"u","displayName":"A","steamVerified":null}})", false},
        {R"({"loggedIn":true,"loggedIn":true,"guildMember":true,"onCorvanthServer":false})", false},
        {R"({"LoggedIn":true,"guildMember":true,"onCorvanthServer":false})", false},
        {R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":false,"error":3})", false},
        {R"([true,true,false])", false},
        {"<html>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_auth_state(c.text).has_value(), c.readable) << c.text;
    }
    auto state = read_auth_state(cases[0].text);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->user);
    // A missing steamVerified reads as false, while an explicit null is refused by the fifth row:
    // leaving the field out and sending null are not the same.
    EXPECT_FALSE(state->user->steam_verified);
    EXPECT_EQ(base::to_compact_json(write_auth_state(*state)),
              R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":false,"user":{"id":"u1","displayName":"A",)"
              R"("discordDisplayName":null,"steamId":null,"steamName":null,"steamVerified":false,"avatarUrl":null},"error":null})");
    EXPECT_EQ(base::to_compact_json(write_auth_state(signed_out_state())),
              R"({"loggedIn":false,"guildMember":false,"onCorvanthServer":false,"user":null,"error":null})");
    // An exchange answer needs both token and user. The three calls cover a missing user, a
    // repeated token and an extra key, and just the last of them is readable.
    EXPECT_FALSE(read_exchange_response(R"({"token":"t"})"));
    EXPECT_FALSE(read_exchange_response(R"({"token":"t","token":"u","user":{"id":"u","displayName":"A"}})"));
    EXPECT_TRUE(read_exchange_response(R"({"token":"t","user":{"id":"u","displayName":"A"},"x":1})"));
    EXPECT_FALSE(read_stored_token(R"({"token":5})"));
}

// The auth object is declared last and so destroyed first, before the clock it reads its time
// from.
class AuthStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake starts before its origin is read, and the site is filled in before PlatformAuth
        // is built from it.
        ASSERT_TRUE(fake.start());
        dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tokens = std::make_shared<PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        PlatformSite site;
        site.base_url = fake.origin();
        // This also limits the tests that hold a request: they have to release it within three
        // seconds, or the call ends as a timeout instead of the answer under test.
        site.request_timeout = 3s;
        auth = std::make_unique<PlatformAuth>(site, tokens, clock);
    }
    void TearDown() override {
        // Held requests are let go before the fake stops, since a test that failed halfway may
        // have left one waiting.
        fake.release_all();
        fake.stop();
        std::filesystem::remove_all(dir);
    }
    // Writes to the store and does not touch the cache in auth, so a test that signs in again on
    // the same object has to clear the cache itself.
    void sign_in(PlatformUser user = PlatformUser::Member) {
        ASSERT_TRUE(tokens->save_platform_token(fake.issue_token(user)));
    }
    // The count runs from the start of the test and is never reset here, so tests compare it with
    // a running total or with a value taken earlier.
    std::size_t me_count() { return fake.request_count("/auth/desktop/me"); }

    PlatformFake fake;
    base::ManualClock clock;
    std::filesystem::path dir;
    std::shared_ptr<PlatformTokenStore> tokens;
    std::unique_ptr<PlatformAuth> auth;
};

// Even a forced fetch sends nothing, so the token is looked up before any request is made. The two
// yes/no questions follow the same path.
TEST_F(AuthStateTest, NoTokenIsSignedOutAndSendsNothing) {
    EXPECT_EQ(auth->fetch_auth_state(true), signed_out_state());
    EXPECT_FALSE(auth->is_guild_member());
    EXPECT_FALSE(auth->is_on_corvanth_server());
    EXPECT_EQ(fake.requests().size(), 0u);
}

TEST_F(AuthStateTest, CacheIsFreshUnderSixtySecondsOnTheInjectedClock) {
    sign_in();
    const auto first = auth->fetch_auth_state(false);
    EXPECT_TRUE(first.logged_in);
    EXPECT_TRUE(first.guild_member);
    EXPECT_EQ(me_count(), 1u);
    const auto request = fake.requests().back();
    EXPECT_EQ(request.header("x-overlay-version"), "0.2.114");
    EXPECT_TRUE(request.header("authorization").starts_with("Bearer tok-"));

    // 59.9 seconds after the answer it is still fresh. The 100 ms added below make exactly 60
    // seconds, which is already stale, and is_guild_member then sends the second request itself.
    clock.advance(59900ms);
    EXPECT_EQ(auth->fetch_auth_state(false), first);
    EXPECT_TRUE(auth->is_guild_member());
    EXPECT_EQ(me_count(), 1u);
    clock.advance(100ms);
    EXPECT_TRUE(auth->is_guild_member());
    EXPECT_EQ(me_count(), 2u);
    EXPECT_EQ(auth->fetch_auth_state(true), first);  // forced: asks although fresh
    EXPECT_EQ(me_count(), 3u);
}

// A 401 and a 403 carrying the guild marker delete the token, as asking again with it cannot help.
// Other failures keep it, because they may pass without a new sign-in.
TEST_F(AuthStateTest, FailureTableRowByRow) {
    struct Row {
        const char* name;
        PlatformFault fault;
        std::optional<CannedAnswer> canned;
        // No value means that an error must be present but its text is left open; an empty string
        // means that the error must be exactly empty.
        std::optional<std::string> error;  // of the answer, with no member state kept
        bool token_kept;
    };
    // The marker counts inside plain text as well as in the fake's own answer. Otherwise a body
    // becomes the error text as it stands, and an empty body gives "HTTP 403" for a 403 but an
    // empty string for a 500.
    const std::vector<Row> rows = {
        {"401", PlatformFault::Unauthorized, {}, "session-expired", false},
        {"403 marker", PlatformFault::GuildRequired, {}, "guild-required", false},
        {"403 other marker", PlatformFault::None, CannedAnswer{403, "no: guild-required"}, "guild-required", false},
        {"403 other body", PlatformFault::ForbiddenOther, {}, R"({"error":"banned","message":"account suspended"})", true},
        {"403 empty", PlatformFault::ForbiddenEmpty, {}, "HTTP 403", true},
        {"500 empty", PlatformFault::ServerErrorEmpty, {}, "", true},
        {"502 text", PlatformFault::None, CannedAnswer{502, "bad gateway", "text/plain"}, "bad gateway", true},
        {"2xx not a state", PlatformFault::MalformedSuccess, {}, std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fake and one auth object. Without these resets a row could meet the
        // previous row's answer or a kept state, and a token deleted by an earlier row would leave
        // nothing to send.
        fake.clear_faults();
        auth->invalidate_auth_cache();
        sign_in();
        if (row.canned) {
            fake.set_answer("/auth/desktop/me", *row.canned);
        } else {
            fake.set_fault("/auth/desktop/me", row.fault);
        }
        const auto state = auth->fetch_auth_state(true);
        EXPECT_FALSE(state.logged_in);
        EXPECT_FALSE(state.guild_member);
        EXPECT_FALSE(state.user);
        ASSERT_TRUE(state.error);
        if (row.error) {
            EXPECT_EQ(*state.error, *row.error);
        }
        EXPECT_EQ(tokens->load_platform_token().has_value(), row.token_kept);
        if (!row.token_kept) {
            // The code reaches only the call that met it; afterwards: signed out, nothing sent.
            const auto before = me_count();
            EXPECT_EQ(auth->fetch_auth_state(false), signed_out_state());
            EXPECT_EQ(me_count(), before);
        }
    }
}

// A member is not locked out by a platform failure: the old state is returned with an empty error,
// which marks it as a fallback while null would mean a good answer.
TEST_F(AuthStateTest, StaleMemberStateIsTheFallbackWithAnEmptyError) {
    sign_in();
    const auto member = auth->fetch_auth_state(false);
    ASSERT_TRUE(member.guild_member);
    clock.advance(120s);
    fake.set_fault("/auth/desktop/me", PlatformFault::ServerErrorEmpty);
    auto expected = member;
    expected.error = "";
    EXPECT_EQ(auth->fetch_auth_state(false), expected);
    // This fetch is a request of its own. With the first answer and the failure above it makes
    // three; had the failure made the cache fresh again, it would have been two.
    EXPECT_EQ(base::to_compact_json(write_auth_state(auth->fetch_auth_state(false))).find("\"error\":null"),
              std::string::npos);
    EXPECT_EQ(me_count(), 3u);  // the failure did not renew the instant
    EXPECT_TRUE(tokens->load_platform_token());
}

// The same failure with a kept non-member state gives the plain failure state, so the fallback
// depends on membership and not merely on having something cached.
TEST_F(AuthStateTest, NonMemberStateIsNoFallback) {
    sign_in(PlatformUser::NonMember);
    EXPECT_FALSE(auth->fetch_auth_state(false).guild_member);
    clock.advance(120s);
    fake.set_fault("/auth/desktop/me", PlatformFault::ForbiddenEmpty);
    EXPECT_EQ(auth->fetch_auth_state(false), failure_state("HTTP 403"));
}

TEST_F(AuthStateTest, OnServerWithoutSignInIsStillOnServer) {
    sign_in();
    fake.set_answer("/auth/desktop/me",
                    CannedAnswer{200, R"({"loggedIn":false,"guildMember":true,"onCorvanthServer":true,"user":null})"});
    // The two questions share one request. Being on the server needs no sign-in, whereas
    // membership needs loggedIn as well, so guildMember true alone still gives false.
    EXPECT_TRUE(auth->is_on_corvanth_server());
    EXPECT_FALSE(auth->is_guild_member());
    EXPECT_EQ(me_count(), 1u);
}

// The fetch runs on a second thread and blocks at the fake, which lets the main thread replace the
// token in between. An answer is acted on only if its token is still the stored one.
TEST_F(AuthStateTest, AnswerForATokenNoLongerStoredIsNeitherKeptNorActedOn) {
    sign_in();
    fake.set_fault("/auth/desktop/me", PlatformFault::Hold);
    std::optional<AuthState> answered;
    std::thread asker([&] { answered = auth->fetch_auth_state(true); });
    // Waiting for the request proves that the old token has been sent; saving the new one earlier
    // could let the thread pick that up at once.
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 1));
    // A new sign-in while the old token's 401 is on its way.
    fake.set_answer("/auth/desktop/me", CannedAnswer{401, R"({"error":"unauthorized"})"});
    // A non-member token gives a different answer from the old member token, so the checks below
    // can tell whose answer was returned.
    const auto newer = fake.issue_token(PlatformUser::NonMember);
    ASSERT_TRUE(tokens->save_platform_token(newer));
    fake.release_all();
    // The call asks again, for the token stored now.
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 2));
    // The canned 401 has to go before the second request is released, or it would hit the new
    // token too and delete it.
    fake.clear_faults();
    fake.release_all();
    // The thread writes answered, so it may be read only after the join.
    asker.join();
    EXPECT_EQ(tokens->load_platform_token(), newer);  // the old 401 removed nothing
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->logged_in);
    EXPECT_FALSE(answered->guild_member);
    EXPECT_EQ(answered->error, std::nullopt);
    EXPECT_EQ(auth->cached_state(), answered);
}

// The counterpart to the late 401: here the late answer is a good one. Keeping it would leave a
// signed-out user shown as a member until the cache ran out.
TEST_F(AuthStateTest, MemberAnswerForARemovedTokenIsNotKept) {
    sign_in();
    fake.set_fault("/auth/desktop/me", PlatformFault::Hold);
    std::optional<AuthState> answered;
    std::thread asker([&] { answered = auth->fetch_auth_state(true); });
    ASSERT_TRUE(fake.wait_for_requests("/auth/desktop/me", 1));
    ASSERT_TRUE(tokens->delete_platform_token());
    // With the fault gone, the held request gets the real member answer, so the signed-out result
    // can come only from the token check afterwards.
    fake.clear_faults();
    fake.release_all();
    asker.join();
    EXPECT_EQ(answered, signed_out_state());
    EXPECT_FALSE(auth->cached_state());
}

}  // namespace
