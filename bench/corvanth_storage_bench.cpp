// A storage answer of 40 slots, each with a full dinosaur, read into records beside a plain JSON
// parse of the same text measured in the same run (counter "vs_parse": read time / parse time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/json.hpp"
#include "corvanth/platform_records.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;

// The text is built once, on the first call, and then shared, so both benchmarks read identical
// bytes.
const std::string& storage_answer() {
    static const std::string text = [] {
        std::string slots;
        for (int i = 1; i <= 40; ++i) {
            if (i > 1) slots += ",";
            const std::string n = std::to_string(i);
            // The number is spliced between raw string pieces: i = 7 gives slot "7", growth 0.7
            // and label "Slot 7", while i = 12 gives growth 0.12. The dinosaur object is the same
            // in every slot.
            slots += R"({"slot":")" + n + R"(","classPath":"/Game/Dinosaurs/Allosaurus/BP_Allosaurus.BP_Allosaurus_C",)"
                     R"("species":"Allosaurus","growth":0.)" + n + R"(,"isFemale":true,"isPrime":false,"label":"Slot )" + n +
                     R"(","protected":false,"dinosaur":{"species":"Allosaurus","classPath":"BP_Allosaurus_C",)"
                     R"("gender":"Female","growth":0.75,"health":0.9,"stamina":0.8,"hunger":0.7,"thirst":0.6,)"
                     R"("oxygen":1,"blood":1,"lockedDamage":0,"food":0.5,"waterLevel":0.5,"rottenValue":0,)"
                     R"("isPrime":true,"primeElder":false,"elderStacks":2,"malnutrition":false,)"
                     R"("mutations":["Hematophagy","Reinforced Tendons","Cellular Regeneration"],)"
                     R"("parentMutations":["Featherweight"],"elderMutationsA":[],"elderMutationsB":[],)"
                     R"("unlockRequiredMutations":["Efficient Digestion"],)"
                     R"("nutrients":{"carbValue":120.5,"proteinValue":300,"lipidValue":80,"maxCarbValue":400,)"
                     R"("maxProteinValue":400,"maxLipidValue":400},)"
                     R"("location":{"x":-123456.75,"y":234567.25,"z":1200.5,"yaw":87.5},)"
                     R"("skin":{"pattern":3,"colors":["#aabbcc","#112233","#445566"],"variant":"forest"},)"
                     R"("extended":true,"maxHealth":3700,"maxStamina":100,"maxHunger":100,"maxThirst":100,)"
                     R"("maxFoodValue":400,"primeData":{"cond1":true,"cond2":false,"cond3":true,"cond4":false}}})";
        }
        return R"({"capacity":40,"extraSlots":10,"membershipSlots":10,"baseSlots":20,"maxExtraSlots":20,)"
               R"("slotCostCorv":250,"slots":[)" +
               slots + R"(],"inGame":true,"liveSpecies":"Allosaurus","cached":false,"stale":false,"message":null})";
    }();
    return text;
}

// Written by the baseline and read by the storage benchmark. It stays 0 when the baseline was
// filtered out, and the ratio is then left out.
double g_parse_ns = 0;

// Both values become double before the division, so fractions survive: 1500 ns over 1000
// iterations gives 1.5. The count must not be 0.
double per_iteration_ns(std::chrono::steady_clock::duration total, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
           static_cast<double>(n);
}

void BM_PlainJsonParseBaseline(benchmark::State& state) {
    // Fetched before the loop so that building the text is never timed.
    const std::string& text = storage_answer();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The parsed value is a temporary that dies at the end of this statement, so freeing the
        // tree is part of the measured time, as it is for the records in the storage benchmark.
        benchmark::DoNotOptimize(base::Json::parse(text).size());
        total += std::chrono::steady_clock::now() - start;
    }
    // The library may run this function several times while it settles the iteration count; each
    // run overwrites the figure, so the last one stands.
    g_parse_ns = per_iteration_ns(total, state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
// Registered ahead of the storage benchmark because benchmarks run in registration order by
// default, and the ratio needs this figure first.
BENCHMARK(BM_PlainJsonParseBaseline)->Unit(benchmark::kMicrosecond);

void BM_StorageRead40Slots(benchmark::State& state) {
    const std::string& text = storage_answer();
    // One untimed read comes first, because the loop dereferences the result without testing it.
    if (!read_storage_payload(text)) {
        state.SkipWithError("the storage answer does not read");
        return;
    }
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_storage_payload(text)->slots.size());
        total += std::chrono::steady_clock::now() - start;
    }
    // Both sides include the same two clock reads per iteration, so the ratio compares like with
    // like.
    if (g_parse_ns > 0) state.counters["vs_parse"] = per_iteration_ns(total, state.iterations()) / g_parse_ns;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StorageRead40Slots)->Unit(benchmark::kMicrosecond);

}  // namespace
