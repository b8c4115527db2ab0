// The telemetry sender against the loopback fake: what arrives, with which headers, what never
// does, and that a stuck endpoint never holds up the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/json.hpp"
#include "telemetry/crash_report.hpp"
#include "telemetry/telemetry_sender.hpp"
#include "telemetry/telemetry_switch.hpp"
#include "telemetry_fake.hpp"
#include "../store/store_test_support.hpp"

namespace {

namespace telemetry = thevorn_overlay_lib::telemetry;
namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr const char* kKey = "tk-live-5d1f0e";

class TelemetrySending : public store_test::TempProfile {
protected:
    void SetUp() override {
        TempProfile::SetUp();
        ASSERT_TRUE(fake_.start());
    }
    std::unique_ptr<telemetry::TelemetrySender> sender() {
        return std::make_unique<telemetry::TelemetrySender>(
            telemetry::TelemetrySender::Options{{fake_.origin(), kKey}, std::chrono::milliseconds(2000), 8});
    }
    thevorn_fakes::TelemetryFake fake_;
};

TEST_F(TelemetrySending, AnAdmittedReportArrivesOnceScrubbedWithTheKey) {
    auto out = sender();
    const telemetry::RedactionContext context{"/home/jorge", "jorge", {"held-platform-token-77"}};
    telemetry::CrashReporter reporter(telemetry::CrashReporterSetup{
        root() / "data", nullptr, [&](std::string_view path, const Json& body) { out->post(std::string(path), body); },
        [&] { return context; }});
    reporter.send_crash_report(
        "Error: sign-in thevornzandri-map://auth?code=c0de-991 failed for jorge in /home/jorge/app",
        "Cookie: sid=cookie-val-42\nAuthorization: Bearer held-platform-token-77\nat https://x/y?q=needle#frag\n");
    ASSERT_TRUE(fake_.wait_for_requests(1, 5s));
    std::this_thread::sleep_for(200ms);
    const auto seen = fake_.requests();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].path, "/v1/crash");
    EXPECT_EQ(seen[0].headers.at("x-telemetry-key"), kKey);
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    const auto body = Json::parse(seen[0].body);
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "fingerprint", "message", "stack"}));
    // Sorted keys on the wire as well.
    EXPECT_TRUE(seen[0].body.starts_with(R"({"client_id":)")) << seen[0].body;
    for (const char* planted : {"c0de-991", "cookie-val-42", "held-platform-token-77", "needle", "frag", "jorge"}) {
        EXPECT_EQ(seen[0].body.find(planted), std::string::npos) << planted;
    }
}

TEST_F(TelemetrySending, NothingIsConfiguredWithoutBothSettings) {
    ::unsetenv("THEVORN_TELEMETRY_URL");
    ::unsetenv("THEVORN_TELEMETRY_KEY");
    EXPECT_FALSE(telemetry::telemetry_config_from_environment().value().has_value());
    ::setenv("THEVORN_TELEMETRY_URL", fake_.origin().c_str(), 1);
    EXPECT_FALSE(telemetry::telemetry_config_from_environment().value().has_value());
    ::setenv("THEVORN_TELEMETRY_KEY", kKey, 1);
    auto config = telemetry::telemetry_config_from_environment();
    ASSERT_TRUE(config && *config);
    EXPECT_EQ((*config)->endpoint, fake_.origin());
    ::setenv("THEVORN_TELEMETRY_URL", "http://telemetry.example.com", 1);
    ASSERT_FALSE(telemetry::telemetry_config_from_environment().has_value());
    EXPECT_EQ(telemetry::telemetry_config_from_environment().error().find(kKey), std::string::npos);
    ::unsetenv("THEVORN_TELEMETRY_URL");
    ::unsetenv("THEVORN_TELEMETRY_KEY");

    // The process sender is absent: reports still change the files, nothing is sent.
    telemetry::init_telemetry();
    EXPECT_FALSE(telemetry::telemetry_has_build_key());
    telemetry::CrashReporter reporter(telemetry::CrashReporterSetup{
        root() / "data", nullptr, [](std::string_view path, const Json& body) { telemetry::telemetry_post(path, body); },
        {}});
    reporter.send_crash_report("Error: x", "");
    EXPECT_TRUE(fs::exists(root() / "data" / "crash_quota.json"));
    EXPECT_TRUE(fs::exists(root() / "data" / "client_id.json"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(TelemetrySending, AHeldOrFailingEndpointNeverDelaysTheCaller) {
    fake_.set_fault(thevorn_fakes::TelemetryFault::Hold);
    auto out = sender();
    const auto start = std::chrono::steady_clock::now();
    int queued = 0;
    for (int i = 0; i < 20; ++i) queued += out->post("/v1/crash", Json{{"n", i}}) ? 1 : 0;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    ASSERT_TRUE(fake_.wait_for_requests(1, 5s));
    EXPECT_LE(queued, 9);  // one in flight and a queue of eight
    EXPECT_GE(queued, 8);
    fake_.set_fault(thevorn_fakes::TelemetryFault::ServerError);
    fake_.release_all();
    for (int i = 0; i < 100 && out->finished() < static_cast<std::size_t>(queued); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(out->finished(), static_cast<std::size_t>(queued));
}

}  // namespace
