// The guild test as the minimap asks it every 250 ms: with a fresh kept state it costs one read
// and one unprotect of the token file and one lock. Measured beside a plain read of the same
// file in the same run (counter "vs_read": test time / read time).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "base/time.hpp"
#include "corvanth/auth_state.hpp"
#include "platform/user_data.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;

// The token file and a loopback platform that answers the sign-in state once, to fill the
// kept state; the manual clock keeps it fresh for the whole run.
struct Fixture {
    std::filesystem::path dir;
    std::shared_ptr<PlatformTokenStore> tokens;
    std::unique_ptr<PlatformAuth> auth;
    base::ManualClock clock;
    httplib::Server platform;
    std::thread serving;

    Fixture() {
        platform.Get("/auth/desktop/me", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"loggedIn":true,"guildMember":true,"onCorvanthServer":true,)"
                            R"("user":{"id":"u1","displayName":"Rider","steamVerified":true},"error":null})",
                            "application/json");
        });
        const int port = platform.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { platform.listen_after_bind(); });
        dir = std::filesystem::temp_directory_path() / ("guild_member_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        tokens = std::make_shared<PlatformTokenStore>(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        [[maybe_unused]] auto saved = tokens->save_platform_token(std::string(64, 't'));
        PlatformSite site;
        site.base_url = "http://127.0.0.1:" + std::to_string(port);
        auth = std::make_unique<PlatformAuth>(site, tokens, clock);
    }
    ~Fixture() {
        platform.stop();
        if (serving.joinable()) serving.join();
        std::filesystem::remove_all(dir);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double g_read_ns = 0;

double per_iteration_ns(std::chrono::steady_clock::duration total, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
           static_cast<double>(n);
}

void BM_PlainTokenFileReadBaseline(benchmark::State& state) {
    const auto path = fixture().tokens->path();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(base::read_file(path)->size());
        total += std::chrono::steady_clock::now() - start;
    }
    g_read_ns = per_iteration_ns(total, state.iterations());
}
BENCHMARK(BM_PlainTokenFileReadBaseline)->Unit(benchmark::kMicrosecond);

void BM_IsGuildMemberFreshState(benchmark::State& state) {
    auto& f = fixture();
    // The one request that fills the kept state, as the page's read does.
    if (!f.auth->fetch_auth_state(true).guild_member || !f.auth->cached_state()) {
        state.SkipWithError("the loopback platform did not sign in");
        return;
    }
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.auth->is_guild_member());
        total += std::chrono::steady_clock::now() - start;
    }
    if (g_read_ns > 0) state.counters["vs_read"] = per_iteration_ns(total, state.iterations()) / g_read_ns;
}
BENCHMARK(BM_IsGuildMemberFreshState)->Unit(benchmark::kMicrosecond);

}  // namespace
