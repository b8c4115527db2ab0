// Cost of one slider move through apply_settings_patch (count, merge, copy, queue the save and
// serialise the whole tree once for the event) beside a plain copy of the tree, both measured
// in the same run so the ratio is what to read.
#include <string>

#include <benchmark/benchmark.h>

#include "base/json.hpp"
#include "store/settings_defaults.hpp"
#include "store/settings_patch.hpp"
#include "store/page_events.hpp"

namespace {

namespace store = thevorn_overlay_lib::store;

// Does what the shell does with the payload: one serialisation of the whole tree.
class SerialisingEvents final : public store::PageEvents {
public:
    void emit(std::string_view, const base::Json& payload) override {
        last_ = payload.dump();
        benchmark::DoNotOptimize(last_.data());
    }
    void emit(std::string_view, const base::OrderedJson& payload) override {
        last_ = payload.dump();
        benchmark::DoNotOptimize(last_.data());
    }
    void emit_direct(std::string_view name, const base::OrderedJson& payload) override { emit(name, payload); }
    void emit_json_text(std::string_view, std::string text) override { last_ = std::move(text); }
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}

private:
    std::string last_;
};

void BM_PlainTreeCopy(benchmark::State& bench) {
    const base::Json tree = store::default_settings();
    for (auto _ : bench) {
        base::Json copy = tree;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_PlainTreeCopy);

void BM_SliderPatch(benchmark::State& bench) {
    SerialisingEvents events;
    // The writer saves nowhere: only the in-memory road is measured.
    store::SettingsState state(store::default_settings(), base::system_clock(),
                               [](const base::Json&) { return base::ok(); });
    double opacity = 0.5;
    for (auto _ : bench) {
        opacity = opacity >= 0.95 ? 0.5 : opacity + 0.01;
        base::Json patch = {{"minimap", {{"opacity", opacity}}}};
        auto result = store::apply_settings_patch(state, events, std::move(patch));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SliderPatch);

}  // namespace
