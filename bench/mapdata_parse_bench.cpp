// The map-data parser over a synthetic "map-data.js" and "data_1.txt" of 1 to 16 MB each (the
// argument, in MB), against one plain RE2 scan of the same bytes measured in the same run (counter
// "vs_scan": parse time / scan time of the same size).
// A parse ends with every byte of "pois_gateway.json" handed to the file writer in the pieces a
// refresh writes (the disk write itself is left out). Measured beside it against the same scan:
// the same parse that ends with the whole text in one string in memory, finding the patterns'
// matches and reading their numbers alone, and the same parse that builds the document tree
// first and prints that, as the parser did before it wrote from its records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "mapdata/data1_scan.hpp"
#include "mapdata/map_data_parser.hpp"
#include "mapdata/map_js_scan.hpp"

namespace {

using namespace thevorn_overlay_lib::mapdata;

constexpr std::size_t kMegabyte = 1'000'000;

std::string make_map_data_js(std::size_t bytes) {
    std::string out = "const MAP_DATA = {\n  points: [\n";
    const char* keys[] = {"saltrock", "mudwallow", "gastro", "nest"};
    for (int i = 0; out.size() < bytes; ++i) {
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
}

std::string make_data1_txt(std::size_t bytes) {
    std::string out;
    const char* kinds[] = {"water", "area", "land"};
    for (int i = 0; out.size() < bytes; ++i) {
        out += "text\t" + std::string(kinds[i % 3]) + "\tPlace " + std::to_string(i) + "\tx\n" +
               std::to_string(i % 600 - 300) + ".5," + std::to_string(i % 500 - 250) + ",0\n";
    }
    out += "dir\tMigration\n";
    for (int i = 0; i < 20000; ++i) out += "line\ta\tRoute " + std::to_string(i) + ": 1\n1,1\n2,1\n2,2\n1,1\n";
    out += "dirEnd\tMigration\n";
    return out;
}

// The two files of one size, made once.
struct Files {
    std::string js;
    std::string data1;
};
const Files& files(std::int64_t megabytes) {
    static std::map<std::int64_t, Files> made;
    auto it = made.find(megabytes);
    if (it == made.end()) {
        const auto bytes = static_cast<std::size_t>(megabytes) * kMegabyte;
        it = made.emplace(megabytes, Files{make_map_data_js(bytes), make_data1_txt(bytes)}).first;
    }
    return it->second;
}

// One scan's time per size, averaged over every run of the baseline so far.
struct ScanTime {
    double total_ns = 0;
    double iterations = 0;
    double per_scan() const { return iterations > 0 ? total_ns / iterations : 0; }
};
std::map<std::int64_t, ScanTime> g_scan;

double per_iteration_ns(std::chrono::steady_clock::duration total, benchmark::IterationCount n) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
           static_cast<double>(n);
}

void BM_Re2ScanBaseline(benchmark::State& state) {
    const auto& f = files(state.range(0));
    const std::string text = f.js + f.data1;
    const auto re = base::Regex::compile(R"(ueX|\ttext)").value();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(re.find_all(text).size());
        total += std::chrono::steady_clock::now() - start;
    }
    auto& scan = g_scan[state.range(0)];
    scan.total_ns += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count());
    scan.iterations += static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void vs_scan(benchmark::State& state, std::chrono::steady_clock::duration total) {
    const double scan = g_scan[state.range(0)].per_scan();
    if (scan > 0) state.counters["vs_scan"] = per_iteration_ns(total, state.iterations()) / scan;
}

// Sizes of each of the two files, in MB.
void sizes(benchmark::internal::Benchmark* b) {
    for (const int mb : {1, 2, 4, 8, 16}) b->Arg(mb);
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Re2ScanBaseline)->Apply(sizes);

// Times one parse of the generated files per iteration, against the scan of the same files.
template <class Parse>
void time_parse(benchmark::State& state, Parse parse) {
    const std::string& js = files(state.range(0)).js;
    const std::string& data1 = files(state.range(0)).data1;
    const std::string zones = "z = [];\n";
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        parse(js, zones, data1);
        total += std::chrono::steady_clock::now() - start;
    }
    vs_scan(state, total);
}

void BM_ParseMapData(benchmark::State& state) {
    time_parse(state, [](const std::string& js, const std::string& zones, const std::string& data1) {
        std::size_t bytes = 0;
        write_poi_cache_text({js, zones, data1}, [&bytes](std::string_view piece) {
            benchmark::DoNotOptimize(piece.data());
            bytes += piece.size();
        });
        benchmark::DoNotOptimize(bytes);
    });
    const auto& generated = files(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(generated.js.size() + generated.data1.size()));
}
BENCHMARK(BM_ParseMapData)->Apply(sizes);

void BM_ParseMapDataWholeText(benchmark::State& state) {
    time_parse(state, [](const std::string& js, const std::string& zones, const std::string& data1) {
        benchmark::DoNotOptimize(build_poi_cache_text({js, zones, data1}).size());
    });
}
BENCHMARK(BM_ParseMapDataWholeText)->Apply(sizes);

void BM_ScanMapData(benchmark::State& state) {
    const std::string& js = files(state.range(0)).js;
    const std::string& data1 = files(state.range(0)).data1;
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
    vs_scan(state, total);
}
BENCHMARK(BM_ScanMapData)->Apply(sizes);

void BM_ParseMapDataViaTree(benchmark::State& state) {
    const std::string& js = files(state.range(0)).js;
    const std::string& data1 = files(state.range(0)).data1;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(base::to_pretty_json(build_poi_cache_from({js, "z = [];\n", data1})).size());
        total += std::chrono::steady_clock::now() - start;
    }
    vs_scan(state, total);
}
BENCHMARK(BM_ParseMapDataViaTree)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
