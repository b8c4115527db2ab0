// The player page as cookie mode reads it every poll: parse_stats_page of a 300 KB page beside
// gumbo's bare parse of the same page in the same run (counter "vs_gumbo": parse_stats_page time
// / bare parse time), so the walks for the labels and quests are seen against the parse itself.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <string>

#include "vornpilot/page_parsers.hpp"

namespace {

std::string big_page() {
    std::string page = "<!doctype html><html><body><h1>Velociraptor</h1><span>Online</span>";
    int i = 0;
    while (page.size() < 300 * 1024) {
        page += "<div class=\"row\"><span>Label " + std::to_string(i) + "</span><span class=\"font-medium\">" +
                std::to_string(i * 7) + " / 100</span><p>Some filler text for the page body.</p></div>";
        ++i;
    }
    page += "<div><span>Growth</span><span class=\"font-medium\">87%</span></div>"
            "<div><span>Health</span><span class=\"font-medium\">1,250 / 2,000</span></div>"
            "<section><h2>Prime progress</h2><ul><li><svg class=\"lucide-check\"></svg>Patrol</li></ul></section>"
            "</body></html>";
    return page;
}

double bare_parse_seconds(const std::string& page) {
    const auto start = std::chrono::steady_clock::now();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParseStatsPage(benchmark::State& state) {
    const std::string page = big_page();
    double ours = 0;
    double bare = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto panel = thevorn_overlay_lib::vornpilot::parse_stats_page(page);
        benchmark::DoNotOptimize(panel);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        bare += bare_parse_seconds(page);
        state.ResumeTiming();
    }
    state.counters["vs_gumbo"] = bare > 0 ? ours / bare : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseStatsPage)->Unit(benchmark::kMillisecond);

}  // namespace
