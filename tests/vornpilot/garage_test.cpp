// The garage against the fake on a manual clock: the garage record and its defaults, commands
// answered at once, with an error or with a command id polled every 1.5 s (done, failed, 40 polls
// without an end), ids that stay one path segment whatever they hold, and a POST redirected to
// another origin that is not followed.
#include "vornpilot/garage.hpp"

#include <gtest/gtest.h>

#include "tracking_fake.hpp"
#include "vornpilot/service_client.hpp"

namespace {

using namespace thevorn_overlay_lib;
using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;
using thevorn_fakes::GarageMode;
using thevorn_fakes::GarageScript;
using thevorn_fakes::TrackingFake;
using thevorn_fakes::TrackingFault;

// The fixture lends each garage call a token source, the HTTP client, the fake's origin and a
// manual clock. The clock lets a command that is polled for a whole minute finish at once, and
// lets the tests measure exactly how long it waited.
class GarageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.start()); }
    void TearDown() override { fake_.stop(); }

    // Built anew for each call. The token is read through the lambda when the call runs, so a test
    // signs out or changes user just by assigning token_.
    GarageSources sources() {
        return GarageSources{[this] { return token_; }, tracking_http_client, fake_.origin(), &clock_};
    }
    std::size_t status_polls() const { return fake_.request_count("/api/overlay/garage/status"); }
    // Uses target, where the percent escapes are still as sent, and keeps the order of arrival, so
    // both can be compared.
    std::vector<std::string> posted_paths() const {
        std::vector<std::string> out;
        for (const auto& r : fake_.requests()) {
            if (r.method == "POST") out.push_back(r.target);
        }
        return out;
    }

    TrackingFake fake_;
    base::ManualClock clock_;
    std::optional<std::string> token_ = thevorn_fakes::kTrackingToken;
};

TEST(GarageRecord, FromAnswerWithDefaults) {
    struct Case {
        const char* answer;
        const char* written;
    };
    // Only a JSON true switches a flag on: the string "true" leaves it false. A currency name that
    // is not a string becomes null, the unknown "fee" is dropped, and an answer that is not an
    // object reads like an empty one. dinos is passed through in whatever form it came, even null;
    // only when missing does it become an empty list.
    const Case cases[] = {
        {R"({})", R"({"dinos":[],"sellingEnabled":false,"liveSwap":false,"currencyName":null})"},
        {R"({"dinos":{"b":1,"a":2},"settings":{"sellingEnabled":"true","liveSwap":true,"currencyName":5,"fee":1}})",
         R"({"dinos":{"a":2,"b":1},"sellingEnabled":false,"liveSwap":true,"currencyName":null})"},
        {R"({"dinos":null,"settings":{"sellingEnabled":true,"currencyName":"Colmillos"}})",
         R"({"dinos":null,"sellingEnabled":true,"liveSwap":false,"currencyName":"Colmillos"})"},
        {R"([1,2])", R"({"dinos":[],"sellingEnabled":false,"liveSwap":false,"currencyName":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_compact_json(serialize_garage_state(overlay_garage_from_answer(base::Json::parse(c.answer)))),
                  c.written)
            << c.answer;
    }
}

TEST_F(GarageTest, FetchAndNoToken) {
    auto garage = fetch_garage(sources());
    ASSERT_TRUE(garage) << garage.error();
    EXPECT_TRUE(garage->sellingEnabled);
    EXPECT_EQ(garage->currencyName, "Colmillos");
    EXPECT_EQ(garage->dinos.size(), 2u);

    // Without a token both calls fail before sending, so the count below is still the one from the
    // first fetch.
    token_.reset();
    EXPECT_EQ(fetch_garage(sources()).error(), "not-logged-in");
    EXPECT_EQ(garage_park(sources()).error(), "not-logged-in");
    EXPECT_EQ(fake_.request_count("/api/overlay/garage"), 1u);

    // An unknown token is sent and refused by the service, unlike a missing one. The good token is
    // put back before the next check so that its error comes from the 404 alone.
    token_ = "stranger";
    EXPECT_EQ(fetch_garage(sources()).error(), "unauthorized");
    token_ = thevorn_fakes::kTrackingToken;
    fake_.set_fault("/api/overlay/garage", TrackingFault::NotFound);
    EXPECT_EQ(fetch_garage(sources()).error(), "not found");
}

TEST_F(GarageTest, CommandsAndStatusPolls) {
    struct Case {
        GarageScript script;
        const char* error;      // empty: succeeds
        std::size_t polls;      // status requests sent
        base::MonoTime::duration waited;
    };
    // The client waits 1.5 s before each poll, the first included: 3 polls take 4500 ms and the
    // limit of 40 takes 60000 ms. An error in the first answer wins over a command id beside it,
    // and a numeric id is not polled at all. A failed command gives its own text, or "failed" when
    // it has none.
    const Case cases[] = {
        {{GarageMode::Immediate}, "", 0, 0ms},
        {{GarageMode::Error}, "garage is busy", 0, 0ms},
        {{GarageMode::ErrorAndCommand}, "garage is busy", 0, 0ms},
        {{GarageMode::NumericCommand}, "", 0, 0ms},
        {{GarageMode::Command, 3}, "", 3, 4500ms},
        {{GarageMode::Command, 2, true}, "failed", 2, 3000ms},
        {{GarageMode::Command, 1, true, "sold out"}, "sold out", 1, 1500ms},
        {{GarageMode::Command, 0}, "timeout", 40, 60000ms},
    };
    for (const auto& c : cases) {
        fake_.set_garage_script(c.script);
        // Requests are cleared for each row so that the polls counted are its own. The clock runs
        // on from row to row, so the wait is taken as a difference.
        fake_.clear_requests();
        const auto start = clock_.mono_now();
        const auto answer = garage_sell(sources(), "g-101");
        EXPECT_EQ(status_polls(), c.polls) << c.error;
        EXPECT_EQ(clock_.mono_now() - start, c.waited) << c.error;
        if (*c.error != '\0') {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.error);
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        if (c.script.mode == GarageMode::NumericCommand) {
            // The first answer comes back unchanged, number included.
            EXPECT_EQ((*answer)["commandId"], 17);
        } else if (c.script.mode == GarageMode::Command) {
            // For a polled command the caller gets the last status answer, not the first one with
            // the command id.
            EXPECT_EQ((*answer)["status"], "done");
        } else {
            EXPECT_EQ((*answer)["ok"], true);
        }
    }
    // A poll that fails ends the command with its text.
    fake_.set_garage_script({GarageMode::Command, 5});
    // The script would need five polls, but the first already fails, and its error ends the
    // command.
    fake_.set_fault("/api/overlay/garage/status", TrackingFault::Unauthorized);
    EXPECT_EQ(garage_restore(sources(), "g-101").error(), "unauthorized");
}

TEST_F(GarageTest, BodiesPathsAndEncodedIds) {
    ASSERT_TRUE(garage_park(sources()));
    ASSERT_TRUE(garage_rename(sources(), "g-101", "Kaida \"la rápida\""));
    ASSERT_TRUE(garage_restore(sources(), "g-102"));
    // Everything outside letters, digits and "-._~" is escaped byte by byte, so "ñ" becomes its
    // two UTF-8 bytes. In "../../me" the dots stay but the slashes do not, which keeps it a single
    // segment.
    const std::pair<const char*, const char*> ids[] = {
        {"a/b", "a%2Fb"}, {"x?y=1", "x%3Fy%3D1"}, {"50%", "50%25"}, {"dos palabras", "dos%20palabras"},
        {"../../me", "..%2F..%2Fme"}, {"ñ", "%C3%B1"}, {"a.b-c_d~", "a.b-c_d~"},
    };
    for (const auto& [id, encoded] : ids) ASSERT_TRUE(garage_sell(sources(), id)) << id;
    std::vector<std::string> expected{"/api/overlay/garage/park", "/api/overlay/garage/g-101/rename",
                                      "/api/overlay/garage/g-102/restore"};
    for (const auto& [id, encoded] : ids) expected.push_back(std::string("/api/overlay/garage/") + encoded + "/sell");
    EXPECT_EQ(posted_paths(), expected);
    const auto bodies = fake_.garage_post_bodies();
    ASSERT_GE(bodies.size(), 3u);
    // Bodies are compared as parsed JSON, so spacing does not matter. Restore has nothing to say
    // and still sends an empty object.
    EXPECT_EQ(base::Json::parse(bodies[0]), (base::Json{{"step", "start"}}));
    EXPECT_EQ(base::Json::parse(bodies[1]), (base::Json{{"name", "Kaida \"la rápida\""}}));
    EXPECT_EQ(base::Json::parse(bodies[2]), base::Json::object());

    // Empty and dot ids send nothing.
    fake_.clear_requests();
    // Encoding cannot help with these: dots are left as they are, and "/garage/../sell" would
    // resolve to "/sell" one level up, while an empty id leaves no segment. They are refused
    // before a request is built.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_EQ(garage_sell(sources(), id).error(), "invalid-id") << id;
        EXPECT_EQ(garage_rename(sources(), id, "x").error(), "invalid-id") << id;
        EXPECT_EQ(garage_restore(sources(), id).error(), "invalid-id") << id;
    }
    EXPECT_TRUE(fake_.requests().empty());

    // A command id goes into the status query encoded.
    EXPECT_EQ(percent_encode_component("cmd-1&id=other"), "cmd-1%26id%3Dother");
}

TEST_F(GarageTest, PostRedirectedElsewhereIsNotFollowed) {
    // A 307 keeps the method and the body, so following it would send the new name to the other
    // origin.
    fake_.set_fault("/api/overlay/garage/g-101/rename", TrackingFault::Redirect307OffOrigin);
    const auto answer = garage_rename(sources(), "g-101", "secret name");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "/api/overlay/garage/g-101/rename -> HTTP 307 Temporary Redirect");
    // One request, at 127.0.0.1; the body never went to localhost.
    EXPECT_EQ(fake_.request_count("/api/overlay/garage/g-101/rename"), 1u);
    // rfind with position 0 matches only at the start of the string, so a result of 0 would mean a
    // host beginning with localhost.
    for (const auto& r : fake_.requests()) EXPECT_NE(r.header("host").rfind("localhost", 0), 0u);
}

}  // namespace
