// parse_position on typical and worst-case texts, each beside a baseline measured in the same
// run: one RE2 scan of the same text with the thousands-comma number pattern. The counter
// "x_baseline" is the parse time per text over the scan time per text.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "overlay_core/position_parser.hpp"

namespace {

using overlay_core::NumberFormat;
using Clock = std::chrono::steady_clock;

struct BenchText {
    std::string name;
    std::string text;
    NumberFormat format;
};

// Fills exactly `scalars` ASCII characters with copies of `chunk`.
std::string repeated(std::string_view chunk, std::size_t scalars) {
    std::string out;
    while (out.size() + chunk.size() <= scalars) out += chunk;
    out.append(scalars - out.size(), 'x');
    return out;
}

const std::vector<BenchText>& texts() {
    static const std::vector<BenchText> all = {
        {"labelled", "Lat: -231654.353 Long: 52099.673 Alt: 1234.5", NumberFormat::Auto},
        {"bare_auto", "-231654.353 52099.673 1234.5", NumberFormat::Auto},
        {"bare_us", "-231654.353 52099.673 1234.5", NumberFormat::Us},
        {"bare_eu", "-231.654,353 52.099,673 1.234,5", NumberFormat::Eu},
        // At the length limit: labels that never complete, numbers that are never plausible
        // (so every candidate stops after three), and no digits at all.
        {"worst_open_labels_4096", repeated("lat: 1 lo ", 4096), NumberFormat::Auto},
        {"worst_small_numbers_4096", repeated("1,2 ", 4096), NumberFormat::Auto},
        {"worst_no_digits_4096", repeated("lat long alt ", 4096), NumberFormat::Auto},
    };
    return all;
}

double scan_ns_per_text(const std::string& text) {
    const auto& regex = overlay_core::number_regex_thousands_comma();
    std::size_t rounds = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do {
        auto found = regex.find_all(text);
        benchmark::DoNotOptimize(found);
        ++rounds;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(rounds);
}

void BM_ParsePosition(benchmark::State& state, const BenchText* text) {
    const double baseline_ns = scan_ns_per_text(text->text);
    const auto start = Clock::now();
    for (auto _ : state) {
        auto result = overlay_core::parse_position(text->text, text->format);
        benchmark::DoNotOptimize(result);
    }
    const double parse_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                            static_cast<double>(state.iterations());
    state.counters["baseline_scan_ns"] = baseline_ns;
    state.counters["x_baseline"] = parse_ns / baseline_ns;
}

void BM_ScanBaseline(benchmark::State& state, const BenchText* text) {
    const auto& regex = overlay_core::number_regex_thousands_comma();
    for (auto _ : state) {
        auto found = regex.find_all(text->text);
        benchmark::DoNotOptimize(found);
    }
}

int register_all() {
    for (const BenchText& text : texts()) {
        benchmark::RegisterBenchmark(("parse_position/" + text.name).c_str(), BM_ParsePosition, &text);
        benchmark::RegisterBenchmark(("baseline_scan/" + text.name).c_str(), BM_ScanBaseline, &text);
    }
    return 0;
}

[[maybe_unused]] const int registered = register_all();

}  // namespace
