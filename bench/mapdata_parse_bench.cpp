// The map-data parser over a synthetic "map-data.js" and "data_1.txt" of 4 MB each, against one plain
// RE2 scan of the same bytes measured in the same run (counter "vs_scan": parse time / scan time).
// A parse ends with the text of "pois_gateway.json" in memory, the bytes a refresh writes (the
// disk write itself is left out). Measured beside it against the same scan: finding the
// patterns' matches and reading their numbers alone, and the same parse that builds the
// document tree first and prints that, as the parser did before it wrote from its records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "mapdata/data1_scan.hpp"
#include "mapdata/map_data_parser.hpp"
#include "mapdata/map_js_scan.hpp"

namespace {

using namespace thevorn_overlay_lib::mapdata;

const std::string& map_data_js() {
    static const std::string text = [] {
        std::string out = "const MAP_DATA = {\n  points: [\n";
        const char* keys[] = {"saltrock", "mudwallow", "gastro", "nest"};
        for (int i = 0; out.size() < 4'000'000; ++i) {
            out += "    { key: \"" + std::string(keys[i % 4]) + "\", name: \"p" + std::to_string(i) +
                   "\", ueX: " + std::to_string(i * 37 % 600000 - 300000) + ".5, ueY: " +
                   std::to_string(i * 53 % 600000 - 300000) + " },\n";
        }
        out += "  ],\n";
        for (const char* block : {"sanctuary", "migration", "patrol"}) {
            out += std::string("  ") + block + ": {\n    zones: [\n";
            for (int i = 0; i < 3000; ++i) {
                out += "      { type: \"circle\", cx: " + std::to_string(i % 1000) + ", cy: " + std::to_string(i % 1003) +
                       ".25, r: 7, label: \"Zone " + std::to_string(i) + "\" },\n";
                out += "      { type: \"polygon\", points: \"1,2 30,40 500,600.5 999,1002\", label: \"Poly " +
                       std::to_string(i) + "\" },\n";
            }
            out += "    ],\n  },\n";
        }
        out += "};\n";
        return out;
    }();
    return text;
}

const std::string& data1_txt() {
    static const std::string text = [] {
        std::string out;
        const char* kinds[] = {"water", "area", "land"};
        for (int i = 0; out.size() < 4'000'000; ++i) {
            out += "text\t" + std::string(kinds[i % 3]) + "\tPlace " + std::to_string(i) + "\tx\n" +
                   std::to_string(i % 600 - 300) + ".5," + std::to_string(i % 500 - 250) + ",0\n";
        }
        out += "dir\tMigration\n";
        for (int i = 0; i < 20000; ++i) out += "line\ta\tRoute " + std::to_string(i) + ": 1\n1,1\n2,1\n2,2\n1,1\n";
        out += "dirEnd\tMigration\n";
        return out;
    }();
    return text;
}

// One scan's time, averaged over every run of the baseline so far (all its repetitions).
double g_scan_ns = 0;
double g_scan_total_ns = 0;
double g_scan_iterations = 0;

double per_iteration_ns(std::chrono::steady_clock::duration total, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
           static_cast<double>(n);
}

void BM_Re2ScanBaseline(benchmark::State& state) {
    const std::string text = map_data_js() + data1_txt();
    const auto re = base::Regex::compile(R"(ueX|\ttext)").value();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(re.find_all(text).size());
        total += std::chrono::steady_clock::now() - start;
    }
    g_scan_total_ns += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count());
    g_scan_iterations += static_cast<double>(state.iterations());
    g_scan_ns = g_scan_total_ns / g_scan_iterations;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Re2ScanBaseline)->Unit(benchmark::kMillisecond);

void BM_ParseMapData(benchmark::State& state) {
    const std::string& js = map_data_js();
    const std::string& data1 = data1_txt();
    const std::string zones = "z = [];\n";
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(build_poi_cache_text({js, zones, data1}).size());
        total += std::chrono::steady_clock::now() - start;
    }
    if (g_scan_ns > 0) state.counters["vs_scan"] = per_iteration_ns(total, state.iterations()) / g_scan_ns;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(js.size() + data1.size()));
}
BENCHMARK(BM_ParseMapData)->Unit(benchmark::kMillisecond);

void BM_ScanMapData(benchmark::State& state) {
    const std::string& js = map_data_js();
    const std::string& data1 = data1_txt();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double sum = 0;
        auto add = [&sum](std::string_view number) { sum += base::parse_f64(number).value_or(0.0); };
        for (auto m = scan::next_keyed_point(js, 0); m; m = scan::next_keyed_point(js, m->end)) {
            add(m->uex);
            add(m->uey);
        }
        for (auto block = scan::next_zone_block(js, 0); block; block = scan::next_zone_block(js, block->end)) {
            const std::string_view body = block->body;
            for (auto m = scan::next_circle(body, 0); m; m = scan::next_circle(body, m->end)) {
                add(m->cx);
                add(m->cy);
                add(m->r);
            }
            for (auto m = scan::next_polygon(body, 0); m; m = scan::next_polygon(body, m->end)) sum += 1;
        }
        for (auto m = scan::next_text_record(data1, 0); m; m = scan::next_text_record(data1, m->end)) {
            add(m->x);
            add(m->y);
        }
        benchmark::DoNotOptimize(sum);
        total += std::chrono::steady_clock::now() - start;
    }
    if (g_scan_ns > 0) state.counters["vs_scan"] = per_iteration_ns(total, state.iterations()) / g_scan_ns;
}
BENCHMARK(BM_ScanMapData)->Unit(benchmark::kMillisecond);

void BM_ParseMapDataViaTree(benchmark::State& state) {
    const std::string& js = map_data_js();
    const std::string& data1 = data1_txt();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(base::to_pretty_json(build_poi_cache_from({js, "z = [];\n", data1})).size());
        total += std::chrono::steady_clock::now() - start;
    }
    if (g_scan_ns > 0) state.counters["vs_scan"] = per_iteration_ns(total, state.iterations()) / g_scan_ns;
}
BENCHMARK(BM_ParseMapDataViaTree)->Unit(benchmark::kMillisecond);

}  // namespace
