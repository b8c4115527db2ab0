// MoveTracker::update along a walk beside a baseline measured in the same run: the plain
// hypot/atan2 arithmetic per sample. The counter "x_baseline" is tracker time over baseline time.
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "overlay_core/move_tracker.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double x, y, t;
};

// A walk of small steps with an occasional pause or teleport, so every rule of the tracker runs.
const std::vector<Sample>& walk() {
    // Built on the first call and shared afterwards, so the tracker and the baseline go over
    // identical samples. The fixed seed makes the generator's sequence repeatable.
    static const std::vector<Sample> samples = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Sample> out;
        double x = 0, y = 0, t = 0, heading = 0;
        for (int i = 0; i < 4096; ++i) {
            // Turns by at most 0.3 radians either way per step.
            heading += (unit(rng) - 0.5) * 0.6;
            double metres = 2.0 + 8.0 * unit(rng);
            // Replaces the drawn step of 2 to 10 metres on samples 499, 999 and so on. The draw
            // has already happened, so the random sequence is the same with or without the jump.
            if (i % 500 == 499) metres = 400.0;
            t += (i % 700 == 699) ? 1200.0 : 1.0;
            // Positions are in hundredths of a metre, and heading 0 points towards negative x. The
            // baseline undoes both: a 5 metre step at heading 0 has dx = -500 and dy = 0, so hypot
            // / 100 gives 5 and atan2(dy, -dx) gives 0.
            x -= std::cos(heading) * metres * 100.0;
            y += std::sin(heading) * metres * 100.0;
            out.push_back({x, y, t});
        }
        return out;
    }();
    return samples;
}

// Repeats whole passes over the walk for at least 50 ms and divides by the samples visited, 4,096
// per pass. Distance and angle are summed into one value that is handed to DoNotOptimize,
// otherwise the compiler could drop the arithmetic.
double baseline_ns_per_sample() {
    const auto& samples = walk();
    std::size_t count = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do {
        double px = samples.front().x, py = samples.front().y, acc = 0.0;
        for (const Sample& s : samples) {
            const double dx = s.x - px, dy = s.y - py;
            acc += std::hypot(dx, dy) / 100.0 + std::atan2(dy, -dx);
            px = s.x;
            py = s.y;
        }
        benchmark::DoNotOptimize(acc);
        count += samples.size();
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

void BM_TrackerWalk(benchmark::State& state) {
    const auto& samples = walk();
    const double baseline_ns = baseline_ns_per_sample();
    std::size_t count = 0;
    auto measured = Clock::duration::zero();
    for (auto _ : state) {
        state.PauseTiming();
        // A new tracker for each pass keeps the end of one walk from looking like a jump back to
        // its start. It is built while the timer is paused, and the separate measured total covers
        // the updates alone.
        overlay_core::MoveTracker tracker(overlay_core::TrailThresholds{},
                                          overlay_core::default_calibration());
        state.ResumeTiming();
        const auto start = Clock::now();
        for (const Sample& s : samples) {
            auto update = tracker.update(s.x, s.y, 0.0, s.t);
            benchmark::DoNotOptimize(update);
        }
        measured += Clock::now() - start;
        count += samples.size();
    }
    const double tracker_ns =
        std::chrono::duration<double, std::nano>(measured).count() / static_cast<double>(count);
    // The library divides this count by its own measured time, whereas tracker_ns comes from the
    // measured total above.
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["tracker_ns_per_sample"] = tracker_ns;
    state.counters["baseline_ns_per_sample"] = baseline_ns;
    state.counters["x_baseline"] = tracker_ns / baseline_ns;
}
BENCHMARK(BM_TrackerWalk);

// The same arithmetic as baseline_ns_per_sample, registered separately so that it also gets its
// own time and items per second.
void BM_BaselineArithmetic(benchmark::State& state) {
    const auto& samples = walk();
    for (auto _ : state) {
        double px = samples.front().x, py = samples.front().y, acc = 0.0;
        for (const Sample& s : samples) {
            const double dx = s.x - px, dy = s.y - py;
            acc += std::hypot(dx, dy) / 100.0 + std::atan2(dy, -dx);
            px = s.x;
            py = s.y;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_BaselineArithmetic);

}  // namespace
