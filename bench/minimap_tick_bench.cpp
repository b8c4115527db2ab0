// A steady supervisor tick (minimap and followers shown, nothing changed) over the headless
// backend and a fake window system, beside a baseline in the same run: one copy of a settings
// tree of the program's default size. "x_baseline" is tick time over copy time.
#include <chrono>

#include <benchmark/benchmark.h>

#include "app/minimap_supervisor.hpp"
#include "app/overlay_host.hpp"
#include "app/window_registry.hpp"
#include "shell/app.hpp"
#include "shell/headless/backend.hpp"
#include "store/settings_defaults.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace overlay = thevorn_overlay_lib::app;

void BM_SteadyTick(benchmark::State& state) {
    shell::Context context;
    shell::WindowConfig main_window;
    main_window.label = "main";
    context.windows.push_back(main_window);
    auto owned = std::make_unique<shell::headless::HeadlessBackend>();
    // Ownership moves into the application below; this plain pointer stays behind so the benchmark
    // can run the backend's queued work itself.
    auto* backend = owned.get();
    auto app = *shell::Builder().build(std::move(context), std::move(owned));
    if (!app->start()) {
        state.SkipWithError("no start");
        return;
    }
    const base::Json tree = thevorn_overlay_lib::store::default_settings();
    auto windows = std::make_shared<platform::FakeWindowSystem>();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    // The settings callback returns the tree by value, so each call costs one full copy. That is
    // why a tree copy is the unit the tick is compared with.
    auto host = std::make_shared<overlay::OverlayHost>(overlay::OverlayHost::Parts{
        app, windows, clock, [&tree] { return tree; }, [] { return true; }, [] { return false; }});
    app->manage(host);
    // The process, the window's pid and the foreground handle have to agree: process 4242 owns
    // window 900, and 900 is in front.
    windows->set_process(4242, std::string(overlay::GAME_EXE));
    platform::FakeWindowSystem::Record game;
    game.pid = 4242;
    game.client = platform::ScreenRect{0, 0, 1920, 1080};
    windows->set_window(900, game);
    windows->set_foreground(900);
    [[maybe_unused]] auto minimap = overlay::create_minimap_window(*host, 260, 260);
    overlay::MinimapSupervisor supervisor(host);
    // Brings everything to rest before timing. Each round ticks, runs what the tick queued, then
    // copies each window's visibility into the fake window system, so the next tick sees the
    // result of the last one.
    for (int i = 0; i < 8; ++i) {
        supervisor.tick();
        backend->run_pending();
        for (const auto& w : app->windows()) {
            const auto handle = *w->native_handle();
            const bool shown = w->is_visible();
            bool known = false;
            windows->edit(handle, [&](auto& r) {
                known = true;
                r.mapped = shown;
            });
            // The flag is still false when edit did not call back for this handle, so a record is
            // added for it.
            if (!known) {
                platform::FakeWindowSystem::Record r;
                r.mapped = shown;
                windows->set_window(handle, r);
            }
        }
    }

    std::size_t copies = 0;
    const auto copy_start = Clock::now();
    auto copy_elapsed = Clock::duration::zero();
    // The body runs before the time check, so copies is at least 1 and the division below is
    // sound. For example, 1,000 copies in 50 ms give 50,000 ns per copy.
    do {
        base::Json copy = tree;
        benchmark::DoNotOptimize(copy);
        ++copies;
        copy_elapsed = Clock::now() - copy_start;
    } while (copy_elapsed < std::chrono::milliseconds(50));
    const double copy_ns = std::chrono::duration<double, std::nano>(copy_elapsed).count() / static_cast<double>(copies);

    std::size_t ticks = 0;
    auto measured = Clock::duration::zero();
    for (auto _ : state) {
        const auto start = Clock::now();
        supervisor.tick();
        measured += Clock::now() - start;
        ++ticks;
    }
    // Work queued by the timed ticks runs only here, outside tick_ns.
    backend->run_pending();
    const double tick_ns = std::chrono::duration<double, std::nano>(measured).count() / static_cast<double>(ticks);
    state.counters["tick_ns"] = tick_ns;
    state.counters["settings_copy_ns"] = copy_ns;
    // A tick of 20,000 ns against a copy of 50,000 ns gives 0.4.
    state.counters["x_baseline"] = tick_ns / copy_ns;
}
BENCHMARK(BM_SteadyTick);

}  // namespace
