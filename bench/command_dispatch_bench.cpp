// Dispatch of a small synchronous command (read the payload text, match, read the arguments,
// run, encode the answer) beside a plain JSON parse and write of the same payload.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include <memory>
#include <string>

#include "app/command_binding.hpp"
#include "base/json.hpp"
#include "commands/dispatch.hpp"
#include "state/app_state.hpp"

namespace {

namespace cmd = thevorn_overlay_lib::commands;

// Both the baseline and the small dispatch benchmark parse this same text, so the parse cost sits
// in both figures and the rest of the dispatch figure is lookup, argument reading, the run and the
// answer.
constexpr const char* kPayload = R"({"rows":3,"extra":"ignored by the command","n":[1,2,3]})";

// The environment is changed before AppState::create so that the state sees the temporary folders,
// and the process id in the path keeps two runs at once apart.
cmd::ServiceTable bench_services() {
    // The state reads waypoints and trails from the data folders: keep it off the user's own.
    const std::string folder = "/tmp/thevorn-command-bench-" + std::to_string(::getpid());
    ::setenv("APPDATA", (folder + "/roaming").c_str(), 1);
    ::setenv("LOCALAPPDATA", (folder + "/local").c_str(), 1);
    thevorn_overlay_lib::state::AppStateOptions options;
    // Settings start as an empty object, and the save hooks report success without writing
    // anything, so no disk write through them enters the measured time.
    options.load_settings = [] { return base::Json::object(); };
    options.save_settings = [](const base::Json&) { return base::ok(); };
    options.save_waypoints = [](std::span<const thevorn_overlay_lib::store::Waypoint>) { return base::ok(); };
    auto state = thevorn_overlay_lib::state::AppState::create(std::move(options));
    cmd::ServiceTable services;
    // The state and its own settings are registered as two services, so a body asking for either
    // one works on the same underlying data.
    services.put<thevorn_overlay_lib::state::AppState>(state);
    services.put<thevorn_overlay_lib::store::SettingsState>(state->settings);
    return services;
}

void BM_PlainParseAndWrite(benchmark::State& state) {
    for (auto _ : state) {
        auto value = base::parse_json_lenient(kPayload);
        std::string text = base::to_compact_json(*value);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PlainParseAndWrite);

void BM_DispatchSmallSyncCommand(benchmark::State& state) {
    cmd::CommandDispatcher dispatcher(thevorn_overlay_lib::app::command_registry(), bench_services());
    // The answer lives outside the loop because the responder writes to it by reference and the
    // check after the loop reads the last result.
    std::string answer;
    for (auto _ : state) {
        cmd::CommandCall call;
        call.command = "set_minimap_voice_rows";
        call.payload = *base::parse_json_lenient(kPayload);
        // An error text goes into the same string as a good answer, so the loop needs no branch of
        // its own and a failure shows up in the check below.
        dispatcher.invoke_handler(std::move(call), cmd::Responder([&](base::Result<std::string> result) {
                                      answer = result ? std::move(*result) : std::move(result.error());
                                  }));
        benchmark::DoNotOptimize(answer);
    }
    // A successful call here answers with the JSON text null; anything else, such as an error
    // message, marks the benchmark as failed and is shown as the reason.
    if (answer != "null") state.SkipWithError(answer.c_str());
    dispatcher.pool().shutdown();
}
BENCHMARK(BM_DispatchSmallSyncCommand);

// A numeric answer from a state-reading body (selected calibration, pixel to world).
void BM_DispatchRecordAnswer(benchmark::State& state) {
    cmd::CommandDispatcher dispatcher(thevorn_overlay_lib::app::command_registry(), bench_services());
    std::string answer;
    for (auto _ : state) {
        cmd::CommandCall call;
        call.command = "maproom_px_to_world";
        call.payload = *base::parse_json_lenient(R"({"px":1200.5,"py":3400.25})");
        dispatcher.invoke_handler(std::move(call), cmd::Responder([&](base::Result<std::string> result) {
                                      answer = result ? std::move(*result) : std::move(result.error());
                                  }));
        benchmark::DoNotOptimize(answer);
    }
    // A good answer is a JSON array, so only its first character is tested and the numbers
    // themselves are not checked.
    if (!answer.starts_with("[")) state.SkipWithError(answer.c_str());
    dispatcher.pool().shutdown();
}
BENCHMARK(BM_DispatchRecordAnswer);

}  // namespace
