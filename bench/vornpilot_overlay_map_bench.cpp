// The map layer's conversion as every call redoes it: 2,000 POIs of 20 points each (half
// normalised, half in centimetres) to pixels of the basemap, beside a plain copy of the same
// points in the same run (counter "vs_copy": conversion time / copy time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "overlay_core/calibration.hpp"
#include "vornpilot/overlay_map.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;

OverlayMap big_layer() {
    OverlayMap map;
    map.calibration = OverlayCalibration{{0, 0, -400000, 100000}, {1, 1, 400000, 500000}};
    for (int i = 0; i < 2000; ++i) {
        OverlayPoi poi;
        poi.id = "poi-" + std::to_string(i);
        poi.color = "#4fc3f7";
        for (int k = 0; k < 20; ++k) {
            if (i % 2 == 0) {
                poi.points.push_back({(i % 97) / 97.0 + k * 0.001, (i % 89) / 89.0 - k * 0.001});
            } else {
                poi.points.push_back({-350000.0 + i * 10 + k, 290000.0 - i * 10 + k});
            }
        }
        map.pois.push_back(std::move(poi));
    }
    return map;
}

double copy_seconds(const OverlayMap& map) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<OverlayPoint>> copies;
    copies.reserve(map.pois.size());
    for (const auto& poi : map.pois) copies.push_back(poi.points);
    benchmark::DoNotOptimize(copies);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OverlayMapPixels(benchmark::State& state) {
    const auto map = big_layer();
    const auto& calibration = overlay_core::default_calibration();
    double ours = 0;
    double copy = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto view = overlay_map_view(map, calibration);
        benchmark::DoNotOptimize(view);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        copy += copy_seconds(map);
        state.ResumeTiming();
    }
    state.counters["vs_copy"] = copy > 0 ? ours / copy : 0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2000 * 20));
}
BENCHMARK(BM_OverlayMapPixels)->Unit(benchmark::kMillisecond);

}  // namespace
