// The cost of one position that extends a long trail: every added point sends the whole trail
// to the pages, so the work grows with the trail. Measured beside the serialisation of the same
// trail alone, in the same run; the ratio is what the road adds on top of that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/position_pipeline.hpp"
#include "base/json.hpp"
#include "overlay_core/calibration.hpp"
#include "state/app_state.hpp"
#include "state/position_records.hpp"

namespace {

namespace app = thevorn_overlay_lib::app;
namespace st = thevorn_overlay_lib::state;

// Turns every event into the text the pages would receive, as the shell does.
class SerialisingOutlets final : public thevorn_overlay_lib::store::PageEvents {
public:
    void emit(std::string_view, const base::OrderedJson& payload) override {
        bytes += base::to_compact_json(payload).size();
    }
    void emit(std::string_view, const base::Json& payload) override { bytes += base::to_compact_json(payload).size(); }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { emit(name, payload); }
    void emit_json_text(std::string_view, std::string text) override { bytes += text.size(); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
    std::size_t bytes = 0;
};

constexpr double kStepCm = 1000.0;  // 10 m: above the trail spacing, below the break distance

std::shared_ptr<st::AppState> state_with_trail(std::int64_t points) {
    static const bool profile = [] {
        const auto folder = std::filesystem::temp_directory_path() / "thevorn_update_position_bench";
        std::filesystem::create_directories(folder);
        ::setenv("APPDATA", folder.c_str(), 1);
        ::setenv("LOCALAPPDATA", folder.c_str(), 1);
        return true;
    }();
    (void)profile;
    st::AppStateOptions options;
    // No trail file: the file append is a separate cost from the one measured here.
    options.load_settings = [] { return base::Json{{"trail", {{"enabled", false}}}}; };
    options.save_settings = [](const base::Json&) { return base::ok(); };
    auto state = st::AppState::create(std::move(options));
    auto tracker = state->tracker.lock();
    // Lanes of a thousand points; each lane change is a jump that starts a new segment.
    for (std::int64_t i = 0; i < points; ++i) {
        tracker->update(-300000.0 + kStepCm * static_cast<double>(i % 1000),
                              -300000.0 + 50.0 * kStepCm * static_cast<double>(i / 1000), 0.0, 0.0);
    }
    return state;
}

using Steady = std::chrono::steady_clock;

double serialisation_seconds(st::AppState& state) {
    const auto& calibration = overlay_core::default_calibration();
    constexpr int kRounds = 5;
    const auto start = Steady::now();
    for (int i = 0; i < kRounds; ++i) {
        auto tracker = state.tracker.lock();
        benchmark::DoNotOptimize(
            base::to_compact_json(st::to_json(st::trail_payload(tracker->segments(), calibration))));
    }
    return std::chrono::duration<double>(Steady::now() - start).count() / kRounds;
}

void BM_UpdatePositionAddingAPoint(benchmark::State& bench) {
    auto state = state_with_trail(bench.range(0));
    SerialisingOutlets outlets;
    const double baseline = serialisation_seconds(*state);
    double y = 400000.0;
    const auto start = Steady::now();
    for (auto _ : bench) {
        y += kStepCm;
        app::update_position(*state, outlets, 400000.0, y, 0.0, std::nullopt);
    }
    const double per_point = std::chrono::duration<double>(Steady::now() - start).count() /
                             static_cast<double>(std::max<std::int64_t>(1, bench.iterations()));
    bench.SetItemsProcessed(bench.iterations());
    // Cost of one added point over one serialisation of the same trail alone.
    bench.counters["x_serialisation"] = per_point / baseline;
    bench.counters["bytes_per_point"] = benchmark::Counter(static_cast<double>(outlets.bytes), benchmark::Counter::kAvgIterations);
}

// Takes the events and sends nothing: what is left is the building of the payloads.
class SilentOutlets final : public thevorn_overlay_lib::store::PageEvents {
public:
    void emit(std::string_view, const base::OrderedJson& payload) override { benchmark::DoNotOptimize(&payload); }
    void emit(std::string_view, const base::Json& payload) override { benchmark::DoNotOptimize(&payload); }
    void emit_direct(std::string_view, const base::OrderedJson& payload) override { benchmark::DoNotOptimize(&payload); }
    void emit_json_text(std::string_view, std::string text) override { benchmark::DoNotOptimize(text.data()); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
};

// One added point with its payloads built, the send left out: the goal is a few milliseconds
// whatever the length of the trail.
void BM_UpdatePositionBuildOnly(benchmark::State& bench) {
    auto state = state_with_trail(bench.range(0));
    SilentOutlets outlets;
    double y = 400000.0;
    for (auto _ : bench) {
        y += kStepCm;
        app::update_position(*state, outlets, 400000.0, y, 0.0, std::nullopt);
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_TrailSerialisationAlone(benchmark::State& bench) {
    auto state = state_with_trail(bench.range(0));
    const auto& calibration = overlay_core::default_calibration();
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto tracker = state->tracker.lock();
        bytes += base::to_compact_json(st::to_json(st::trail_payload(tracker->segments(), calibration))).size();
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.counters["bytes_per_point"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// Few iterations, so the trail grows by at most a few percent while it is measured.
BENCHMARK(BM_UpdatePositionAddingAPoint)->Arg(1000)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePositionAddingAPoint)->Arg(10000)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePositionAddingAPoint)->Arg(100000)->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePositionBuildOnly)->Arg(10000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatePositionBuildOnly)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrailSerialisationAlone)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
