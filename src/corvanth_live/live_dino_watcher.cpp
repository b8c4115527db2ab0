/*
 * Counts one-second ticks to decide when to refresh the auth state, start a fast or full fetch, or
 * sync the storage. `tick` first settles the auth state, because the kept one helps decide whether
 * the player is in game and so whether fetches run. Auth refreshes and the storage sync are called
 * on the watcher's own thread, while fetches go to workers, each guarded by a flag shared with its
 * worker.
 */
#include "corvanth_live/live_dino_watcher.hpp"

#include <chrono>
#include <utility>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "corvanth/live_dino.hpp"

namespace thevorn_overlay_lib::corvanth_live {
namespace {

// Both periods are counted in ticks, not in measured time: a slow call inside a tick delays the
// ones after it.
constexpr std::uint64_t kFullPeriod = 6;
constexpr std::uint64_t kStoragePeriod = 30;

auto watcher_logger() { return base::log::get("thevorn_overlay_lib::auth::corvanth_platform"); }

}  // namespace

LiveDinoWatcher::LiveDinoWatcher(WatcherEnv env) : env_(std::move(env)) {
    if (!env_.clock) env_.clock = &base::system_clock();
    if (!env_.spawn) env_.spawn = [](std::string name, std::function<void()> body) {
        return base::spawn_background(std::move(name), std::move(body));
    };
    if (!env_.game_running) env_.game_running = [] { return false; };
}

bool LiveDinoWatcher::in_flight(LiveFetchKind kind) const {
    return (kind == LiveFetchKind::Fast ? fast_in_flight_ : full_in_flight_)->load();
}

void LiveDinoWatcher::reset_counters() {
    kept_.reset();
    auth_counter_ = 0;
    // The largest signed value makes a fast fetch due at once for any ordinary period. The largest
    // unsigned one would wrap to 0 when `tick` adds 1 and hold the fetch back.
    fast_counter_ = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    full_counter_ = kFullPeriod;
    storage_counter_ = 0;
}

void LiveDinoWatcher::announce(const corvanth::AuthState& state) {
    if (auto events = env_.live->env().events) events->emit_direct("auth://changed", corvanth::write_auth_state(state));
}

void LiveDinoWatcher::start_worker(LiveFetchKind kind) {
    auto flag = kind == LiveFetchKind::Fast ? fast_in_flight_ : full_in_flight_;
    // `exchange` tests and sets in one step, so a second start of the same kind returns here while
    // the first is still running.
    if (flag->exchange(true)) return;
    // The worker gets its own shared copies of `live` and the flag and does not touch the watcher
    // itself.
    auto live = env_.live;
    auto fetch = kind == LiveFetchKind::Fast ? live_fetch_fast() : live_fetch_full();
    const char* name = kind == LiveFetchKind::Fast ? "live_dino_fast_worker" : "live_dino_full_worker";
    const bool started = env_.spawn(name, [live, fetch, flag] {
        // Cleared however the fetch ends, so one failure never stops this kind of fetch.
        struct Clear {
            std::shared_ptr<std::atomic<bool>> flag;
            ~Clear() { flag->store(false); }
        } clear{flag};
        live->poll_live_dino(fetch);
    });
    if (!started) {
        // The body never ran, so nothing else would clear the flag and this kind of fetch would
        // stay blocked.
        flag->store(false);
        watcher_logger()->warn("{}: the worker thread could not start", name);
    }
}

void LiveDinoWatcher::tick() {
    auto& live = *env_.live;
    if (!live.token()) {
        reset_counters();
        return;
    }
    const std::uint64_t next = auth_counter_ + 1;
    std::optional<std::uint64_t> period;
    if (!kept_) {
        // After a sign-in seen by a running watcher the counter starts at 0, so with the game
        // running the first refresh comes on the fifth tick. A new watcher starts at 59 and, if
        // already signed in, refreshes on its first tick.
        if (auth_counter_ > 3) period = env_.game_running() ? 5 : 60;
    } else if (auth_counter_ < 4 || kept_->on_corvanth_server) {
        period = 60;
    } else {
        period = env_.game_running() ? 5 : 60;
    }
    if (!period || next < *period) {
        auth_counter_ = next;
    } else {
        if (live.token() && env_.fetch_auth_state) {
            kept_ = env_.fetch_auth_state();
            announce(*kept_);
        }
        auth_counter_ = 0;
    }

    const auto settings = live.env().settings();
    // The auth refresh above still runs while this is off, but the fetch and storage counters
    // stand still.
    if (!settings.dino_enabled) return;
    const std::uint64_t fast_period = settings.poll_interval_s;
    // Counted out of game too, so a full fetch is usually due as soon as the player enters.
    full_counter_ += 1;
    const bool in_game = (kept_ && kept_->on_corvanth_server) || env_.game_running();
    if (in_game) {
        // With a period of 3 the counter goes 0, 1, 2 and the third tick fetches; a period of 0 or
        // 1 fetches on every tick. The counter restarts even if the previous worker is still busy,
        // so that turn is skipped.
        if (fast_counter_ + 1 < fast_period) {
            fast_counter_ += 1;
        } else {
            start_worker(LiveFetchKind::Fast);
            fast_counter_ = 0;
        }
        if (full_counter_ > kFullPeriod - 1) {
            start_worker(LiveFetchKind::Full);
            full_counter_ = 0;
        }
    } else {
        if (auth_counter_ == 0 && live.token() && env_.fetch_auth_state) announce(env_.fetch_auth_state());
        // Makes the first in-game tick fetch at once, without waiting out a period.
        fast_counter_ = fast_period;
    }
    // Runs in game or not: the counter reaches 29 and the next tick syncs.
    if (storage_counter_ + 1 < kStoragePeriod) {
        storage_counter_ += 1;
    } else {
        live.sync_storage(false);
        storage_counter_ = 0;
    }
}

void LiveDinoWatcher::run() {
    for (;;) {
        env_.clock->sleep_for(std::chrono::seconds(1));
        tick();
    }
}

}  // namespace thevorn_overlay_lib::corvanth_live
