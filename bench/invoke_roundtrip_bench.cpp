// A command's round trip from a page through the core and back, beside a bare WebKit script
// message with a reply (no bridge) measured in the same page and run; and the cold start of the
// real program up to its main page being loaded, beside the bare start of its process.
//
// Needs a display: without DISPLAY it starts its own Xvfb. Or run it under one:
//   xvfb-run -a build/default/bench/invoke_roundtrip_bench
// THEVORN_OVERLAY_BIN names the program to start (default: ../src/thevorn-overlay beside this).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib-object.h>
#include <jsc/jsc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "base/json.hpp"
#include "shell/app.hpp"
#include "shell/gtk/backend.hpp"
#include "web/embedded_assets.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ display

// Our own Xvfb when there is no display; ended when the program ends.
struct VirtualDisplay {
    // Stays -1 when a display already exists or the spawn fails. The tests for pid > 0 matter,
    // since kill with -1 would signal every process the user may signal.
    pid_t pid = -1;
    VirtualDisplay() {
        if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') return;
        int fds[2];
        // Xvfb picks a free display number itself and writes it to the descriptor named by
        // -displayfd, so the write end must stay open across the exec. A plain pipe without
        // close-on-exec gives that.
        if (::pipe(fds) != 0) return;
        std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", "1920x1080x24", "-nolisten",
                                         "tcp"};
        // The pointers refer into the strings of args, so args must stay unchanged until the spawn
        // has returned.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Digits are read one at a time up to the newline, so "99\n" sets DISPLAY to ":99". Each
        // wait is limited to 10 seconds, and because the parent has closed its write end, an Xvfb
        // that exits early gives end of file instead of a full wait.
        std::string number;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (pid > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    // Only a server started here is ended, and waitpid reaps it so no zombie remains.
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The static starts the server on the first call and keeps it until the program exits; later calls
// only ask again whether a display is available.
bool ensure_display() {
    static VirtualDisplay display;
    return shell::gtk::display_available();
}

// Leftovers under the same name are removed first, so the folder is always empty on return.
fs::path scratch(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("thevorn-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct Spread {
    double median = 0, p99 = 0;
};

// Takes its samples by value because it sorts them. The nearest rank is used without
// interpolation: for 200 samples the median is index 100 and p99 is index 197, and for 7 samples
// the median is index 3. No samples give zeros.
Spread spread_of(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        auto index = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
        return samples[std::min(index, samples.size() - 1)];
    };
    return {at(0.5), at(0.99)};
}

// ------------------------------------------------------------------ round trips

// Runs the main loop as the program does (blocking, no polling delay) until `done` holds.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The limit is tested between main loop iterations, and the condition comes first, so one that
    // already holds returns true without running the loop at all.
    auto end = Clock::now() + limit;
    // A periodic wake-up so the limit is honoured when nothing else happens.
    guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    while (!done()) {
        if (Clock::now() > end) {
            met = false;
            break;
        }
        // TRUE makes this block until a source is ready, so an event is handled as soon as it
        // arrives, with no sleep added to the round trip.
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return met;
}

// The script's result as text (the script returns a string).
std::optional<std::string> run_script(WebKitWebView* view, const std::string& body) {
    // The callback gets only one pointer, so the view travels with the result: the finish call
    // needs it.
    struct Out {
        bool done = false;
        std::optional<std::string> text;
        WebKitWebView* view;
    } out{false, std::nullopt, view};
    // WebKit runs the text as the body of an async function, which is why the script may use await
    // and ends with a return.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(o->view, result, &error);
            if (value != nullptr) {
                char* text = jsc_value_to_string(value);
                o->text = text != nullptr ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                // A script error comes back as ordinary text, not as nullopt. The caller then
                // fails to parse it as an object and reports that text as its error.
                o->text = std::string("error: ") + (error != nullptr ? error->message : "no value");
                if (error != nullptr) g_error_free(error);
            }
            o->done = true;
        },
        &out);
    // An empty result therefore means one thing only: the script did not finish within 300
    // seconds.
    if (!pump_until([&] { return out.done; }, std::chrono::seconds(300))) return std::nullopt;
    return out.text;
}

// The bare WebKit channel: the message text comes straight back as the reply.
gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // The reply is given before returning, and TRUE tells WebKit that the message was handled
    // here. The text and the answer value are both owned by this function and released once used.
    char* text = jsc_value_to_string(value);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text != nullptr ? text : "");
    g_free(text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// The times are microseconds per call, already divided by the batch size. ok is set last, so
// whenever it is false the vectors must not be relied on and error says why.
struct RoundTrips {
    bool ok = false;
    std::string error;
    std::vector<double> bridge_us, raw_us;
    double timer_resolution_us = 0;
    int batch = 1;
};

// The measurement runs once and its result is kept, failure included, so both round trip
// benchmarks report from the same page and the same run.
const RoundTrips& measure_round_trips() {
    static RoundTrips out = [] {
        RoundTrips r;
        if (!ensure_display()) {
            r.error = "no display and no Xvfb";
            return r;
        }
        const auto& pages = thevorn_overlay_lib::web::embedded_assets();
        if (pages.entries.empty()) {
            r.error = "no pages built";
            return r;
        }
        std::string bridge;
        // The bridge script is found by the start of its key, and the last match wins. The page
        // script imports it by this path.
        for (const auto& entry : pages.entries) {
            if (entry.key.starts_with("/assets/bridge-")) bridge = std::string(entry.key);
        }
        auto data = scratch("invoke");
        // The program's own context, with the folders moved into the scratch folder.
        shell::Context context = thevorn_overlay_lib::app::generated_context(shell::AssetTable(pages), data / "local");
        // The web view's data goes to the scratch folder too, so the run starts without stored
        // page data.
        context.webview_data_dir = data / "webview";
        fs::create_directories(context.local_data_dir);
        shell::Builder builder;
        // The handler answers within the call and does no work of its own, so the measured time is
        // the cost of the channel. Commands other than echo are declined with false.
        builder.invoke_handler([](shell::App&, const shell::Invocation& call, const shell::Responder& answer) {
            if (call.command != "echo") return false;
            answer.resolve(call.args);
            return true;
        });
        shell::gtk::GtkOptions options;
        options.dialogs_to_stderr = true;
        auto built = builder.build(std::move(context), shell::gtk::make_backend(options));
        if (!built) {
            r.error = built.error();
            return r;
        }
        // Kept for the life of the program: the page must outlive every benchmark.
        static std::shared_ptr<shell::App> app = *built;
        if (auto started = app->start(); !started) {
            r.error = started.error();
            return r;
        }
        auto* view = static_cast<WebKitWebView*>(shell::gtk::webview_of(*app->window("main")));
        // Before the first navigation the view is also not loading, so the address is tested as
        // well; otherwise the wait could end on an empty view.
        if (!pump_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr; })) {
            r.error = "the page did not load";
            return r;
        }
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
        // Connected before the handler is registered, so no message can arrive without a listener.
        // The detail after the colons must match the registered name and the one the script uses.
        g_signal_connect(manager, "script-message-with-reply-received::rawbench", G_CALLBACK(on_raw_message),
                         nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "rawbench", nullptr);

        // Both channels carry the same message text, alternately, so drift hits both alike.
        auto text = run_script(view, "const b = await import('" + bridge + R"(');
            const raw = window.webkit.messageHandlers.rawbench;
            const args = {id: 'a1b2', x: 1234.5, y: -20.25, name: 'Punto ñ', tags: ['agua', 'cueva']};
            const message = JSON.stringify({cmd: 'echo', args});
            let resolution = Infinity;
            for (let i = 0; i < 2000; ++i) {
              const a = performance.now(); let c = a;
              while (c === a) c = performance.now();
              resolution = Math.min(resolution, c - a);
            }
            // A coarse page clock (WebKit rounds it to 1 ms) times batches of calls, not single ones.
            const batch = resolution > 0.02 ? 25 : 1;
            for (let i = 0; i < 300; ++i) { await b.invoke('echo', args); await raw.postMessage(message); }
            const bridge = [], plain = [];
            for (let i = 0; i < 5000 / batch; ++i) {
              let t = performance.now();
              for (let k = 0; k < batch; ++k) await b.invoke('echo', args);
              bridge.push((performance.now() - t) * 1000 / batch);
              t = performance.now();
              for (let k = 0; k < batch; ++k) await raw.postMessage(message);
              plain.push((performance.now() - t) * 1000 / batch);
            }
            return JSON.stringify({resolution: resolution * 1000, batch, bridge, plain});)");
        // The page sends its times as one JSON text. With a coarse clock the batch is 25, so 5000
        // calls give 200 samples per channel, and a batch that took 10 ms is stored as 10 * 1000 /
        // 25 = 400 microseconds per call.
        std::optional<base::Json> parsed;
        if (text) parsed = base::parse_json_lenient(*text);
        if (!parsed || !parsed->is_object()) {
            r.error = text ? *text : "script timed out";
            return r;
        }
        r.timer_resolution_us = (*parsed)["resolution"].get<double>();
        r.batch = (*parsed)["batch"].get<int>();
        r.bridge_us = (*parsed)["bridge"].get<std::vector<double>>();
        r.raw_us = (*parsed)["plain"].get<std::vector<double>>();
        r.ok = true;
        return r;
    }();
    return out;
}

// The library expects seconds, so a median of 400 microseconds is passed as 0.0004. The spread
// goes into counters because the library sees only one iteration.
void report(benchmark::State& state, const Spread& spread) {
    state.SetIterationTime(spread.median / 1e6);
    state.counters["median_us"] = spread.median;
    state.counters["p99_us"] = spread.p99;
}

void BM_RawWebKitMessageRoundTrip(benchmark::State& state) {
    const auto& r = measure_round_trips();
    if (!r.ok) return state.SkipWithError(r.error.c_str());
    // Nothing is timed in this loop; it only hands over the samples taken earlier.
    for (auto _ : state) report(state, spread_of(r.raw_us));
    state.counters["samples"] = static_cast<double>(r.raw_us.size());
    state.counters["calls_per_sample"] = r.batch;
    state.counters["page_clock_us"] = r.timer_resolution_us;
}
// A single iteration with manual time makes the library print the median as it stands, instead of
// repeating a loop that does no work.
BENCHMARK(BM_RawWebKitMessageRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_InvokeRoundTrip(benchmark::State& state) {
    const auto& r = measure_round_trips();
    if (!r.ok) return state.SkipWithError(r.error.c_str());
    auto bridge = spread_of(r.bridge_us);
    auto raw = spread_of(r.raw_us);
    for (auto _ : state) report(state, bridge);
    state.counters["samples"] = static_cast<double>(r.bridge_us.size());
    // Ratios of bridge to raw channel, where 1 would mean the bridge adds nothing. A zero raw time
    // gives 0 instead of a division by zero.
    state.counters["x_raw_median"] = raw.median > 0 ? bridge.median / raw.median : 0;
    state.counters["x_raw_p99"] = raw.p99 > 0 ? bridge.p99 / raw.p99 : 0;
}
BENCHMARK(BM_InvokeRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------------ cold start

fs::path program_path() {
    // An empty variable counts as unset.
    if (const char* path = std::getenv("THEVORN_OVERLAY_BIN"); path != nullptr && *path != '\0') return path;
    std::error_code ec;
    // Two steps up from the executable leave its bench folder, so build/default/bench/x leads to
    // build/default/src/thevorn-overlay. The caller checks that the result exists.
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "src/thevorn-overlay";
}

// Milliseconds from the spawn to each awaited text on the child's output (stdout or stderr).
struct StartTimes {
    // All three count from the same spawn, so they are cumulative: page includes setup. One stays
    // empty when its text was never seen.
    std::optional<double> process, setup, page;
};

// Each round gets its own folder tree, so the program never finds settings or web data left by the
// round before.
StartTimes one_cold_start(const fs::path& program, int round) {
    auto root = scratch("start-" + std::to_string(round));
    for (const char* dir : {"bin", "roaming", "local", "runtime", "home", "temp", "cwd"}) fs::create_directories(root / dir);
    ::chmod((root / "runtime").c_str(), 0700);
    // Linked beside its own start-up log, so runs never share one.
    fs::path linked = root / "bin/thevorn-overlay";
    std::error_code ec;
    // A hard link costs no copying but fails across file systems, for example when the temporary
    // folder is a separate mount; the copy covers that case.
    fs::create_hard_link(program, linked, ec);
    if (ec) fs::copy_file(program, linked, ec);

    // The child's environment is built from nothing. Only the four names below pass through, and
    // the folder variables point into this round's tree, away from the user's own data.
    std::map<std::string, std::string> env_map;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "LANG"}) {
        if (const char* value = std::getenv(name)) env_map[name] = value;
    }
    env_map["APPDATA"] = (root / "roaming").string();
    env_map["LOCALAPPDATA"] = (root / "local").string();
    env_map["XDG_RUNTIME_DIR"] = (root / "runtime").string();
    env_map["HOME"] = (root / "home").string();
    env_map["TEMP"] = (root / "temp").string();
    env_map["THEVORN_TEST"] = "1";
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_map) env_text.push_back(name + "=" + value);
    // The pointers are collected in a second loop, once env_text is complete, because growing it
    // could move the strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& item : env_text) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string exe = linked.string();
    std::vector<char*> argv = {exe.data(), nullptr};

    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies that dup2 makes on
    // 1 and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string cwd = (root / "cwd").string();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    // Taken just before the spawn, so creating the process is part of every figure.
    const auto spawned = Clock::now();
    if (::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);

    StartTimes times;
    // Output from both pipes gathers here across reads, because an awaited text may arrive split
    // between two of them.
    std::string seen;
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - spawned).count(); };
    const auto limit = spawned + std::chrono::seconds(60);
    while (pid > 0 && !times.page && Clock::now() < limit) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The 100 ms timeout lets the loop test its limit even when the child prints nothing.
        if (::poll(fds, 2, 100) <= 0) continue;
        for (auto& fd : fds) {
            if ((fd.revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
        }
        // The time is when the text was read here, and only its first appearance counts. If one
        // read brings several of the texts, they get nearly the same time.
        if (!times.process && seen.find("init: exe=") != std::string::npos) times.process = since();
        if (!times.setup && seen.find("setup: complete") != std::string::npos) times.setup = since();
        if (!times.page && seen.find("window main: page loaded") != std::string::npos) times.page = since();
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(out[0]);
    ::close(err[0]);
    // Done after waitpid, so the program itself has ended and no longer writes into the tree. The
    // error code overload keeps a failed removal from throwing.
    fs::remove_all(root, ec);
    return times;
}

void BM_ColdStartToMainPageLoaded(benchmark::State& state) {
    if (!ensure_display()) return state.SkipWithError("no display and no Xvfb");
    const fs::path program = program_path();
    if (!fs::exists(program)) return state.SkipWithError(("no program at " + program.string()).c_str());
    constexpr int kRounds = 7;
    std::vector<double> process, setup, page;
    for (auto _ : state) {
        // All rounds run inside the single library iteration, which lets the code take its own
        // median and keep the first run apart.
        for (int round = 0; round < kRounds; ++round) {
            auto t = one_cold_start(program, round);
            // One start without a loaded page ends the whole benchmark, so page holds a value for
            // each round when the counters are computed. The other two times may be missing.
            if (!t.page) return state.SkipWithError("the main page never reported loaded");
            if (t.process) process.push_back(*t.process);
            if (t.setup) setup.push_back(*t.setup);
            page.push_back(*t.page);
        }
        auto page_spread = spread_of(page);
        // Milliseconds become seconds here: a median of 850 ms is passed as 0.85.
        state.SetIterationTime(page_spread.median / 1e3);
    }
    auto base = spread_of(process).median;
    // Kept separate because later starts may find the program's files already in the system's page
    // cache.
    state.counters["first_run_ms"] = page.front();
    state.counters["page_median_ms"] = spread_of(page).median;
    state.counters["page_max_ms"] = *std::max_element(page.begin(), page.end());
    state.counters["setup_median_ms"] = spread_of(setup).median;
    state.counters["process_median_ms"] = base;
    // With no process times the base is 0, and the ratio is then reported as 0.
    state.counters["x_process"] = base > 0 ? spread_of(page).median / base : 0;
    state.counters["runs"] = kRounds;
}
BENCHMARK(BM_ColdStartToMainPageLoaded)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
