// Publishing a full room (2,000 marks and 1,000 lines of 20 points) as "maproom://state": the
// copy under the room mutex plus the ordered JSON writer, beside a plain dump of the same JSON.
#include <benchmark/benchmark.h>

#include <string>

#include "maproom/room_client.hpp"

namespace {

using namespace thevorn_overlay_lib::maproom;

// Stands in for the page side of the client. Only the ordered emit_direct does work: it writes the
// payload out as compact text and adds its length to bytes, so a timed publish includes the JSON
// writing. The other overrides are empty, so whatever goes through them adds nothing to bytes.
class CountingEvents final : public thevorn_overlay_lib::store::PageEvents {
public:
    void emit(std::string_view, const base::OrderedJson&) override {}
    void emit(std::string_view, const base::Json&) override {}
    void emit_direct(std::string_view, const base::OrderedJson& payload) override {
        bytes += base::to_compact_json(payload).size();
    }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
    std::size_t bytes = 0;
};

std::string full_room() {
    base::Json marks = base::Json::array();
    for (int i = 0; i < 2000; ++i) {
        marks.push_back({{"id", "m" + std::to_string(i)}, {"label", "Nido " + std::to_string(i)}, {"lat", i * 10}, {"long", -i * 7}});
    }
    base::Json lines = base::Json::array();
    for (int i = 0; i < 1000; ++i) {
        base::Json points = base::Json::array();
        for (int p = 0; p < 20; ++p) points.push_back({{"lat", i + p * 100}, {"long", p - i}});
        lines.push_back({{"id", "l" + std::to_string(i)}, {"color", "#a0b0c0"}, {"points", points}});
    }
    return base::to_compact_json(base::Json{{"type", "joined"}, {"room", "ABC123"}, {"playerId", "me"}, {"marks", marks}, {"lines", lines}});
}

void BM_PublishFullRoom(benchmark::State& state) {
    auto events = std::make_shared<CountingEvents>();
    MaproomClientOptions options;
    options.events = events;
    // Reports a started thread but never runs the function it is given, so that work cannot
    // disturb the timing.
    options.start_thread = [](std::function<void()>) { return true; };
    MaproomClient client(options);
    client.open_connection();
    client.handle_maproom_message(full_room());
    for (auto _ : state) client.emit_maproom_state();
    // A running total over the whole benchmark, not the size of one publish.
    benchmark::DoNotOptimize(events->bytes);
}
BENCHMARK(BM_PublishFullRoom)->Unit(benchmark::kMillisecond);

// Baseline: the same room's JSON, already built, dumped once.
void BM_DumpFullRoomJson(benchmark::State& state) {
    MaproomClientOptions options;
    options.start_thread = [](std::function<void()>) { return true; };
    MaproomClient client(options);
    client.open_connection();
    client.handle_maproom_message(full_room());
    // Taken once before the loop, so the timed part is the dump alone, without the snapshot or the
    // building of the JSON.
    const auto json = client.snapshot().to_json();
    for (auto _ : state) benchmark::DoNotOptimize(json.dump());
}
BENCHMARK(BM_DumpFullRoomJson)->Unit(benchmark::kMillisecond);

}  // namespace
