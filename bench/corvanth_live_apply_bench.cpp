// Applying one live-dinosaur answer (merge with the kept dinosaur, dino update, alerts, kept
// copy) beside a deep copy of the same answer, measured in the same run (counter "vs_copy":
// apply time / copy time). Each apply takes a fresh answer moved in, as the poller gives it;
// the settings are read from a document of the size the defaults make, under its lock, as the
// program reads them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "corvanth/live_dino.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth_live/platform_live.hpp"
#include "store/settings_defaults.hpp"
#include "vornpilot/dino_board.hpp"

namespace {

using namespace thevorn_overlay_lib;

class NoEvents final : public store::PageEvents {
public:
    void emit(std::string_view, const base::OrderedJson&) override {}
    void emit(std::string_view, const base::Json&) override {}
    void emit_direct(std::string_view, const base::OrderedJson&) override {}
    void emit_json_text(std::string_view, std::string text) override { benchmark::DoNotOptimize(text.data()); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
};

corvanth::LiveDinoPayload full_answer() {
    const std::string text =
        R"({"online":true,"inGame":true,"hasLiveDino":true,"name":"Rastreadora","lat":279339.9,"long":-347407.1,"alt":1200,)"
        R"("dinosaur":{"species":"Allosaurus","classPath":"BP_Allosaurus_C","gender":"Female","growth":0.75,"health":0.9,)"
        R"("stamina":0.8,"hunger":0.7,"thirst":0.6,"oxygen":1,"blood":1,"lockedDamage":0,"food":0.5,"waterLevel":0.5,)"
        R"("rottenValue":0,"isPrime":true,"primeElder":false,"elderStacks":2,"malnutrition":false,)"
        R"("mutations":["Hematophagy","Reinforced Tendons","Cellular Regeneration"],"parentMutations":["Featherweight"],)"
        R"("elderMutationsA":[],"elderMutationsB":[],"unlockRequiredMutations":["Efficient Digestion"],)"
        R"("nutrients":{"carbValue":120.5,"proteinValue":300,"lipidValue":80,"maxCarbValue":400,"maxProteinValue":400,)"
        R"("maxLipidValue":400},"location":{"x":-347407.1,"y":279339.9,"z":1200.5,"yaw":87.5},)"
        R"("skin":{"pattern":3,"colors":["#aabbcc","#112233","#445566"],"variant":"forest"},"extended":true,)"
        R"("maxHealth":3700,"maxStamina":100,"maxHunger":100,"maxThirst":100,"maxFoodValue":400,)"
        R"("primeData":{"cond1":true,"cond2":false,"cond3":true,"cond4":false,"cond5":true}}})";
    return *corvanth::read_live_dino_payload(text);
}

double g_copy_ns = 0;

double per_iteration_ns(std::chrono::steady_clock::duration total, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
           static_cast<double>(n);
}

void BM_DeepCopy(benchmark::State& state) {
    const auto answer = full_answer();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto copy = answer;
        benchmark::DoNotOptimize(copy);
    }
    g_copy_ns = per_iteration_ns(std::chrono::steady_clock::now() - start, state.iterations());
}
BENCHMARK(BM_DeepCopy);

void BM_ApplyLiveDino(benchmark::State& state) {
    static vornpilot::DinoBoard board;
    corvanth_live::PlatformLiveEnv env;
    env.site.base_url = "https://platform.invalid";
    env.token_generation = [] { return std::uint64_t{0}; };
    env.events = std::make_shared<NoEvents>();
    env.move_to = [](double, double, double, std::optional<double>) {};
    env.board = &board;
    static base::Guarded<base::Json> settings{store::default_settings()};
    env.settings = [] { return settings.with([](const base::Json& tree) { return corvanth::read_live_settings(tree); }); };
    corvanth_live::PlatformLive live(std::move(env));
    const auto answer = full_answer();
    // The poller hands its fresh answer over without a copy: the answers are made ahead, a batch
    // at a time outside the measured time, and each is moved into the apply.
    constexpr benchmark::IterationCount kBatch = 256;
    std::vector<corvanth::LiveDinoPayload> answers;
    answers.reserve(kBatch);
    std::chrono::steady_clock::duration applying{};
    while (state.KeepRunningBatch(kBatch)) {
        answers.assign(kBatch, answer);
        const auto start = std::chrono::steady_clock::now();
        for (auto& fresh : answers) live.apply_live_dino(std::move(fresh), 0);
        const auto spent = std::chrono::steady_clock::now() - start;
        applying += spent;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    const double ns = per_iteration_ns(applying, state.iterations());
    if (g_copy_ns > 0) state.counters["vs_copy"] = ns / g_copy_ns;
}
BENCHMARK(BM_ApplyLiveDino)->UseManualTime();

}  // namespace
