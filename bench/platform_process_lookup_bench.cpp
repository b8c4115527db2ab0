// Looking the game's processes up over the real /proc beside a baseline in the same run: a bare
// listing of /proc's numeric folders. The counter "x_baseline" is lookup time over listing time.
// BM_ProcessIdsByName reads every process each time; BM_ProcessLookupRepeated is the lookup the
// program repeats (a kept ProcessLookup, which reads only processes it has not settled yet).
#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "platform/processes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t list_proc() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] >= '0' && name[0] <= '9') ++count;
    }
    return count;
}

double baseline_ns() {
    std::size_t rounds = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do {
        benchmark::DoNotOptimize(list_proc());
        ++rounds;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(100));
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(rounds);
}

void BM_ProcessIdsByName(benchmark::State& state) {
    const double listing_ns = baseline_ns();
    std::size_t rounds = 0;
    auto measured = Clock::duration::zero();
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(platform::process_ids_by_name("TheVornClient-Win64-Shipping.exe"));
        measured += Clock::now() - start;
        ++rounds;
    }
    const double lookup_ns = std::chrono::duration<double, std::nano>(measured).count() / static_cast<double>(rounds);
    state.counters["processes"] = static_cast<double>(list_proc());
    state.counters["lookup_ns"] = lookup_ns;
    state.counters["listing_ns"] = listing_ns;
    state.counters["x_baseline"] = lookup_ns / listing_ns;
}
BENCHMARK(BM_ProcessIdsByName);

void BM_ProcessLookupRepeated(benchmark::State& state) {
    const double listing_ns = baseline_ns();
    platform::ProcessLookup lookup("TheVornClient-Win64-Shipping.exe");
    // Past the first lookups of every process running now, as in a program that has run a while.
    for (unsigned i = 0; i < platform::ProcessLookup::kSettleLookups; ++i) benchmark::DoNotOptimize(lookup.ids());
    std::size_t rounds = 0;
    auto measured = Clock::duration::zero();
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(lookup.ids());
        measured += Clock::now() - start;
        ++rounds;
    }
    const double lookup_ns = std::chrono::duration<double, std::nano>(measured).count() / static_cast<double>(rounds);
    state.counters["lookup_ns"] = lookup_ns;
    state.counters["listing_ns"] = listing_ns;
    state.counters["x_baseline"] = lookup_ns / listing_ns;
}
BENCHMARK(BM_ProcessLookupRepeated);

}  // namespace
