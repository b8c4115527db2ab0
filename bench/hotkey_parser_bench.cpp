// parse_hotkey on typical key texts beside a baseline measured in the same run: splitting the
// same text at "+" into trimmed pieces and nothing more. The counter "x_baseline" is the parse
// time per text over the split time per text.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/hotkeys/parser.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = {"F8", "Ctrl+Shift+M", "  ctrl + alt + right  ", "mouse4",
                                                 "Ctrl+vk7b", "Shift+Ñ", "Ctrl+Foo+Bar+Baz+F24"};
    return all;
}

std::size_t split(std::string_view text) {
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('+', start);
        std::string piece(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
        benchmark::DoNotOptimize(piece);
        ++pieces;
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

template <class Work>
double ns_per_round(Work work) {
    std::size_t rounds = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::milliseconds(20)) {
        for (const auto& text : texts()) work(text);
        ++rounds;
        elapsed = Clock::now() - start;
    }
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(rounds);
}

void BM_ParseHotkey(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& text : texts()) benchmark::DoNotOptimize(thevorn_overlay_lib::app::parse_hotkey(text));
    }
    const double parse = ns_per_round([](const std::string& t) { benchmark::DoNotOptimize(thevorn_overlay_lib::app::parse_hotkey(t)); });
    const double baseline = ns_per_round([](const std::string& t) { benchmark::DoNotOptimize(split(t)); });
    state.counters["x_baseline"] = parse / baseline;
}
BENCHMARK(BM_ParseHotkey);

}  // namespace
