// Crash reports in a temporary folder with a stepped clock: the quotas, the scrub, the
// fingerprint, the client id, and the switch that must be the boolean true.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "store/settings_defaults.hpp"
#include "telemetry/crash_quota.hpp"
#include "telemetry/crash_redaction.hpp"
#include "telemetry/crash_report.hpp"
#include "../store/store_test_support.hpp"

namespace {

namespace telemetry = thevorn_overlay_lib::telemetry;
namespace store = thevorn_overlay_lib::store;
namespace fs = std::filesystem;
using base::Json;
using store_test::read_text;
using store_test::write_text;

constexpr std::uint64_t kToday = 20000;  // 2024-10-04

base::WallTime day_start(std::uint64_t day) { return base::WallTime{} + std::chrono::hours(24 * day); }

class CrashReports : public store_test::TempProfile {
protected:
    void SetUp() override {
        TempProfile::SetUp();
        dir_ = root() / "data";
        fs::create_directories(dir_);
    }
    telemetry::CrashReporter reporter() {
        return telemetry::CrashReporter(telemetry::CrashReporterSetup{
            dir_, &clock_, [this](std::string_view path, const Json& body) { posted_.push_back({std::string(path), body}); },
            [] { return telemetry::RedactionContext{"/home/maria", "maria", {"sekret-token-123"}}; }});
    }
    fs::path quota_file() const { return dir_ / "crash_quota.json"; }

    fs::path dir_;
    base::ManualClock clock_{day_start(kToday) + std::chrono::hours(13)};
    std::vector<std::pair<std::string, Json>> posted_;
};

TEST_F(CrashReports, DailyQuotaTable) {
    struct Case {
        const char* file;  // nullptr: no file
        bool admitted;
        Json after;  // the file's content afterwards, null when unchanged
    };
    const std::string today = std::to_string(kToday);
    const std::vector<Case> cases = {
        {nullptr, true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": TODAY, "count": 10})", false, nullptr},
        {R"({"day": TODAY, "count": 9})", true, Json{{"count", 10}, {"day", kToday}}},
        {R"({"day": 19999, "count": 10})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": 20001, "count": 10})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": TODAY})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"([TODAY, 4])", true, Json{{"count", 5}, {"day", kToday}}},
        {R"({"day": TODAY, "count": 4, "other": "x"})", true, Json{{"count", 5}, {"day", kToday}}},
        // Damaged files count as day 0, count 0.
        {R"({"day": TODAY, "count": 10, "count": 10})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": TODAY, "count": -1})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": TODAY, "count": 9.0})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": TODAY, "count": 4294967296})", true, Json{{"count", 1}, {"day", kToday}}},
        {R"({"day": TODAY, "count": 10} x)", true, Json{{"count", 1}, {"day", kToday}}},
        {"\xff\xfe", true, Json{{"count", 1}, {"day", kToday}}},
    };
    for (const auto& c : cases) {
        fs::remove(quota_file());
        std::string text;
        if (c.file != nullptr) {
            text = c.file;
            for (auto at = text.find("TODAY"); at != std::string::npos; at = text.find("TODAY")) text.replace(at, 5, today);
            write_text(quota_file(), text);
        }
        posted_.clear();
        auto fresh = reporter();  // a new run each time
        fresh.send_crash_report("boom", "");
        EXPECT_EQ(posted_.size(), c.admitted ? 1U : 0U) << text;
        if (c.after.is_null()) {
            EXPECT_EQ(read_text(quota_file()), text) << text;
        } else {
            EXPECT_EQ(Json::parse(read_text(quota_file())), c.after) << text;
            EXPECT_EQ(read_text(quota_file()), base::to_pretty_json(c.after));
        }
    }
}

TEST_F(CrashReports, ThreePerRunEvenAcrossMidnight) {
    auto run = reporter();
    for (int i = 0; i < 5; ++i) run.send_crash_report("boom", "");
    EXPECT_EQ(posted_.size(), 3U);
    EXPECT_EQ(Json::parse(read_text(quota_file())), (Json{{"count", 3}, {"day", kToday}}));
    clock_.advance(std::chrono::hours(24));
    run.send_crash_report("boom", "");
    EXPECT_EQ(posted_.size(), 3U);
    EXPECT_EQ(Json::parse(read_text(quota_file()))["day"], kToday);
    // The next run of that later day starts afresh.
    reporter().send_crash_report("boom", "");
    EXPECT_EQ(posted_.size(), 4U);
    EXPECT_EQ(Json::parse(read_text(quota_file())), (Json{{"count", 1}, {"day", kToday + 1}}));
}

TEST(CrashRedaction, ProfilePathsAndAccountName) {
    struct Case {
        std::string username;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", R"(at C:\Users\Ana Maria\AppData\app.js:3)", R"(at %USERPROFILE%\AppData\app.js:3)"},
        {"", "at c:/users/ana.m/x.js", "at %USERPROFILE%/x.js"},
        {"", R"(D:\USERS\bob\y)", R"(%USERPROFILE%\y)"},
        {"", "/home/ana maria/.local/share/x.log", "%USERPROFILE%/.local/share/x.log"},
        {"", "/opt/home/x", "/opt/home/x"},
        {"al", "al and Al", "al and Al"},                       // two letters: not replaced
        {"bob", "bob, Bob, bobby", "%USERNAME%, Bob, %USERNAME%by"},
    };
    for (const auto& c : cases) {
        telemetry::RedactionContext context{"", c.username, {}};
        EXPECT_EQ(telemetry::redact_user_paths(c.text, context), c.expected) << c.text;
    }
    telemetry::RedactionContext home{"/srv/people/zed", "", {}};
    EXPECT_EQ(telemetry::redact_user_paths("open /srv/people/zed/notes failed", home), "open %USERPROFILE%/notes failed");
}

TEST(CrashRedaction, SecretsBecomeRedacted) {
    const telemetry::RedactionContext context{"", "", {"Zq81-held-cookie-value"}};
    const std::pair<const char*, const char*> cases[] = {
        {"GET https://host/auth?code=abc123&state=x failed", "GET https://host/auth?[redacted] failed"},
        {"thevornzandri-map://auth?code=XYZ#frag", "thevornzandri-map://auth?[redacted]"},
        {"Authorization: Bearer abc.def", "Authorization: [redacted]"},
        {"sent bearer abcdef123 to host", "sent bearer [redacted] to host"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-part_1 end", "jwt [redacted] end"},
        {R"({"token": "t0k3n", "refresh_token":"r3fr"})", R"({"token": "[redacted]", "refresh_token":"[redacted]"})"},
        {"password=hunter2&user=x", "password=[redacted]&user=x"},
        {"api_key: k-123 key=v", "api_key: [redacted] key=[redacted]"},
        {"Cookie: a=1; b=2\nnext", "Cookie: [redacted]\nnext"},
        {"value Zq81-held-cookie-value seen", "value [redacted] seen"},
        {"monkey business", "monkey business"},
        {R"({"accessToken":"abc123","refreshToken": "def456"})", R"({"accessToken":"[redacted]","refreshToken": "[redacted]"})"},
        {"clientSecret=s3cr3t apiKey: k-9 sessionId=77", "clientSecret=[redacted] apiKey: [redacted] sessionId=[redacted]"},
        {"authCode=xyz and statusCode: 404, keyCode=13", "authCode=[redacted] and statusCode: 404, keyCode=13"},
        {"overlay_token=tok1 x-auth-token: tok2", "overlay_token=[redacted] x-auth-token: [redacted]"},
        {"mail ana.maria+tag@example.co.uk failed", "mail [redacted] failed"},
        {"user Bob@Mail.EXAMPLE.org", "user [redacted]"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(telemetry::redact_user_paths(text, context), expected) << text;
    }
}

TEST(CrashFingerprint, HeadAndFirstFiveLines) {
    const auto fp = telemetry::crash_fingerprint;
    EXPECT_EQ(fp("  TypeError  ", ""), base::hex_lower(base::sha256("TypeError\n")).substr(0, 32));
    EXPECT_EQ(fp("TypeError: x is undefined", "a\r\n\n  \t\n b \nc\nd\ne\nf\ng\n"),
              base::hex_lower(base::sha256("TypeError\na\nb\nc\nd\ne")).substr(0, 32));
    EXPECT_EQ(fp("E: one", "l1\nl2\nl3\nl4\nl5\nl6"), fp("E: two", "l1\nl2\nl3\nl4\nl5\nother"));
    EXPECT_NE(fp("E: one", "l1"), fp("F: one", "l1"));
    EXPECT_EQ(telemetry::crash_fingerprint("x", "").size(), 32U);
}

TEST_F(CrashReports, ReportHoldsScrubbedTextsFingerprintAndClientId) {
    auto run = reporter();
    run.send_crash_report("Error: /home/maria/x.js token=sekret-token-123", "at f (/home/maria/a.js:1)\n");
    ASSERT_EQ(posted_.size(), 1U);
    EXPECT_EQ(posted_[0].first, "/v1/crash");
    const Json& report = posted_[0].second;
    EXPECT_EQ(report["message"], "Error: %USERPROFILE%/x.js token=[redacted]");
    EXPECT_EQ(report["stack"], "at f (%USERPROFILE%/a.js:1)\n");
    EXPECT_EQ(report["fingerprint"], telemetry::crash_fingerprint("Error", "at f (%USERPROFILE%/a.js:1)"));
    const auto id = Json::parse(read_text(dir_ / "client_id.json"))["client_id"].get<std::string>();
    EXPECT_EQ(report["client_id"], id);
    EXPECT_EQ(id.size(), 36U);
    EXPECT_EQ(id[14], '4');
    // Kept across reports; an empty one is replaced.
    run.send_crash_report("again", "");
    EXPECT_EQ(posted_.back().second["client_id"], id);
    write_text(dir_ / "client_id.json", R"({"client_id": ""})");
    run.send_crash_report("third", "");
    EXPECT_NE(posted_.back().second["client_id"], id);
    EXPECT_EQ(Json::parse(read_text(dir_ / "client_id.json"))["client_id"], posted_.back().second["client_id"]);
}

TEST_F(CrashReports, LongTextsAreCutAfterScrubbing) {
    auto run = reporter();
    // A secret straddling the cut is scrubbed whole before the text is cut.
    std::string message = std::string(4090, 'm') + " sekret-token-123";
    std::string stack = std::string(100000, 's');
    run.send_crash_report(message, stack);
    ASSERT_EQ(posted_.size(), 1U);
    const auto kept = posted_[0].second["message"].get<std::string>();
    EXPECT_EQ(kept.size(), 4096U);
    EXPECT_EQ(kept.find("sekret"), std::string::npos);
    EXPECT_EQ(posted_[0].second["stack"].get<std::string>().size(), 16384U);
}

TEST_F(CrashReports, WithoutAClientIdTheReportIsKeptPending) {
    fs::create_directories(dir_ / "client_id.json");  // a folder: neither readable nor replaceable
    store_test::LogCapture log;
    reporter().send_crash_report("Error: x", "");
    EXPECT_TRUE(posted_.empty());
    const auto pending = Json::parse(read_text(dir_ / "pending_crash.json"));
    EXPECT_FALSE(pending.contains("client_id"));
    EXPECT_EQ(pending["message"], "Error: x");
    ASSERT_EQ(log.at_level(spdlog::level::warn).size(), 1U);
    EXPECT_TRUE(log.at_level(spdlog::level::warn)[0].starts_with("telemetry: cannot persist client_id: "));
}

TEST_F(CrashReports, SwitchMustBeTheBooleanTrue) {
    const char* off[] = {R"({"telemetry":{"enabled":false}})", R"({"telemetry":{"enabled":"true"}})",
                         R"({"telemetry":{"enabled":null}})", R"({"telemetry":{}})", R"({})"};
    const auto local = root() / "local" / "TheVornZandriOverlay";
    for (const char* tree : off) {
        EXPECT_FALSE(telemetry::crash_reports_enabled(Json::parse(tree))) << tree;
        store::SettingsState state(Json::parse(tree), base::system_clock(), [](const Json&) { return base::ok(); });
        telemetry::submit_crash(state, "Error: x", "");
        EXPECT_FALSE(fs::exists(local)) << tree;
    }
    store::SettingsState on(Json::parse(R"({"telemetry":{"enabled":true}})"), base::system_clock(),
                            [](const Json&) { return base::ok(); });
    telemetry::submit_crash(on, "Error: x", "");
    EXPECT_TRUE(fs::exists(local / "crash_quota.json"));
    EXPECT_TRUE(fs::exists(local / "client_id.json"));
}

}  // namespace
