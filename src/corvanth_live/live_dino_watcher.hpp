#pragma once
// The live-dinosaur watcher: one thread with a one-second tick that refreshes the platform
// auth state ("auth://changed"), starts the fast and full live fetches on short-lived workers
// (each kind at most once at a time) while the player is in game, and synchronises the storage
// every 30th enabled tick. `tick` is one step, for tests on a manual clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "corvanth/auth_records.hpp"
#include "corvanth_live/platform_live.hpp"

namespace thevorn_overlay_lib::corvanth_live {

enum class LiveFetchKind { Fast, Full };

struct WatcherEnv {
    std::shared_ptr<PlatformLive> live;
    // A forced auth refresh (it also renews the kept state others read).
    std::function<corvanth::AuthState()> fetch_auth_state;
    // Whether the game's window is found.
    std::function<bool()> game_running;
    // Starts a worker running `body`; false when no thread could be started.
    std::function<bool(std::string name, std::function<void()> body)> spawn;
    base::Clock* clock = nullptr;
};

class LiveDinoWatcher {
public:
    explicit LiveDinoWatcher(WatcherEnv env);

    // Steps 2 to 7 of one tick (the sleep comes before, in `run`).
    void tick();
    // Sleeps a second, ticks; forever.
    [[noreturn]] void run();

    bool in_flight(LiveFetchKind kind) const;

private:
    void reset_counters();
    void start_worker(LiveFetchKind kind);
    void announce(const corvanth::AuthState& state);

    WatcherEnv env_;
    std::optional<corvanth::AuthState> kept_;
    std::uint64_t auth_counter_ = 59;
    std::uint64_t fast_counter_ = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t full_counter_ = 6;
    std::uint64_t storage_counter_ = 0;
    std::shared_ptr<std::atomic<bool>> fast_in_flight_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> full_in_flight_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace thevorn_overlay_lib::corvanth_live
