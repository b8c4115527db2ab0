// Memory of the overlay windows: total PSS of this process and its WebKit processes with the main
// window alone, then with the five overlay windows beside it sharing its web process (related
// views, as the program builds them), then with five that do not share it, in the same run.
// "x_main_only" is the shared total over the main window alone.
//
// Needs a display (run it under xvfb-run -a); without one it reports an error and measures nothing.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "app/overlay_windows.hpp"
#include "shell/app.hpp"
#include "shell/gtk/backend.hpp"
#include "web/embedded_assets.hpp"

namespace {

namespace fs = std::filesystem;
namespace overlay = thevorn_overlay_lib::app;

// Keeps the GTK main loop turning while time passes, since window and page work is delivered
// through it and a plain sleep would hold it up. The 5 ms sleep between rounds avoids a busy loop.
void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(5000);
    }
}

// Reads the parent pid from the stat line, "pid (name) state parent ...". The name may itself
// contain spaces or brackets, so parsing starts after the last ')': "123 (a) b) S 77" gives 77.
// Returns -1 when the file cannot be read or has no bracket.
long parent_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    long parent = -1;
    char state = 0;
    std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent);
    return parent;
}

// Takes the first word of each line and skips the rest until it meets "Pss:". PSS splits shared
// pages among the processes that map them, so adding up several processes does not count those
// pages twice. Gives 0 when the file cannot be read, as for a process that has just ended.
long pss_kib(const std::string& pid) {
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value >> unit;
            return value;
        }
        rollup.ignore(4096, '\n');
    }
    return 0;
}

// This process and every process below it (the WebKit web and network processes).
long total_pss_kib() {
    std::map<long, long> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        parents[std::stol(name)] = parent_of(name);
    }
    std::set<long> ours{static_cast<long>(::getpid())};
    // Repeats until a pass adds nothing, because the map is ordered by pid and a child can have a
    // lower pid than its parent. If this process is 400, with child 500 and grandchild 300, the
    // first pass adds 500, the second adds 300 and the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (ours.contains(parent) && ours.insert(pid).second) grew = true;
        }
    }
    long total = 0;
    for (long pid : ours) total += pss_kib(std::to_string(pid));
    return total;
}

const overlay::OverlayWindowSpec kMinimap{"minimap", "minimap.html", 260, 260, false};

void open_overlays(shell::App& app, bool related) {
    for (const auto& spec : {kMinimap, overlay::CLOCK_SPEC, overlay::HUD_SPEC, overlay::BANNER_SPEC, overlay::TABBAR_SPEC}) {
        auto config = overlay::overlay_window_config(spec.label, spec.url, spec.width, spec.height);
        // Without the related view, the window no longer shares the main window's web process.
        if (!related) config.related_to.reset();
        config.visible = true;
        if (auto window = app.create_window(config)) [[maybe_unused]] auto shown = (*window)->show();
    }
}

// Leaves the main window open, since each measurement includes it.
void close_overlays(shell::App& app) {
    for (const auto& window : app.windows()) {
        if (window->label() != "main") [[maybe_unused]] auto gone = window->destroy();
    }
}

void BM_OverlayWindowsMemory(benchmark::State& state) {
    if (!shell::gtk::display_available()) {
        state.SkipWithError("no display");
        return;
    }
    // The pid in the name keeps runs at the same time in separate folders.
    const fs::path local = fs::temp_directory_path() / ("thevorn-memory-" + std::to_string(::getpid()));
    fs::create_directories(local);
    auto context = overlay::generated_context(shell::AssetTable(thevorn_overlay_lib::web::embedded_assets()), local);
    auto built = shell::Builder().build(std::move(context), shell::gtk::make_backend());
    if (!built || !(*built)->start()) {
        state.SkipWithError("the application did not start");
        return;
    }
    auto app = *built;
    long main_only = 0;
    long shared = 0;
    long separate = 0;
    // The order matters: main window alone, then the shared set, then the separate set. The waits
    // let pages load before a reading, and let closed windows' processes go away before the next
    // set opens. The results are assigned, not summed, so they describe the last iteration.
    for (auto _ : state) {
        pump_for(std::chrono::seconds(4));
        main_only = total_pss_kib();
        open_overlays(*app, true);
        pump_for(std::chrono::seconds(4));
        shared = total_pss_kib();
        close_overlays(*app);
        pump_for(std::chrono::seconds(2));
        open_overlays(*app, false);
        pump_for(std::chrono::seconds(4));
        separate = total_pss_kib();
        close_overlays(*app);
        pump_for(std::chrono::seconds(1));
    }
    state.counters["main_only_kib"] = static_cast<double>(main_only);
    state.counters["six_shared_kib"] = static_cast<double>(shared);
    state.counters["six_separate_kib"] = static_cast<double>(separate);
    // 300,000 KiB shared over 200,000 KiB for the main window alone gives 1.5. The "six" in the
    // counter names is the main window plus five overlays.
    state.counters["x_main_only"] = main_only > 0 ? static_cast<double>(shared) / static_cast<double>(main_only) : 0;
    for (const auto& window : app->windows()) [[maybe_unused]] auto gone = window->destroy();
    // Lets the destroyed windows finish closing before their data folder is removed.
    pump_for(std::chrono::milliseconds(200));
    fs::remove_all(local);
}
// One iteration already spends 4 + 4 + 2 + 4 + 1 = 15 seconds waiting, so the count is fixed at
// one.
BENCHMARK(BM_OverlayWindowsMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
