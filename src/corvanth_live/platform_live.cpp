/*
 * Fetches the live dinosaur and the storage with the stored token, and turns an answer into a map
 * move, a published update, feed notices and a cached copy. A fetch pairs its answer with the
 * generation of the token it was asked with, and later steps compare that number with the current
 * one again, because the account can change between them. Answers may be applied on several
 * threads at once, so each group of state has its own mutex, while the map move, the board calls
 * and the event sends run with those mutexes released. The snapshot reads the caches and compares
 * their stored generations once more.
 */
#include "corvanth_live/platform_live.hpp"

#include <utility>

#include "base/log.hpp"
#include "corvanth/live_dino.hpp"
#include "corvanth/platform_answers.hpp"
#include "corvanth/storage_requests.hpp"
#include "corvanth_live/live_dino_update.hpp"

namespace thevorn_overlay_lib::corvanth_live {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::auth::corvanth_platform"); }

// Answer bodies stand inside these errors; in a log line they are cut and escaped.
std::string loggable_error(const std::string& text) { return corvanth::loggable_body(text); }

// An empty optional still gives a default-made value, so a snapshot carries both keys whether or
// not there is anything to show.
base::OrderedJson optional_record(const auto& value) {
    return value ? corvanth::to_json(*value) : base::OrderedJson();
}

}  // namespace

LiveFetch live_fetch_full() {
    return [](const corvanth::PlatformSite& site, std::string_view token) {
        return corvanth::fetch_live_dino(site, token, corvanth::kLiveDinoFullPath);
    };
}

LiveFetch live_fetch_fast() {
    return [](const corvanth::PlatformSite& site, std::string_view token) {
        return corvanth::fetch_live_dino(site, token, corvanth::kLiveDinoFastPath);
    };
}

base::OrderedJson PlatformSnapshot::serialize() const {
    base::OrderedJson out;
    out["live"] = optional_record(live);
    out["storage"] = optional_record(storage);
    out["fetchedAtMs"] = fetchedAtMs;
    return out;
}

PlatformLive::PlatformLive(PlatformLiveEnv env) : env_(std::move(env)) {
    // These four are filled in so that later code can use them unchecked. `events`, `move_to` and
    // `load_token` may stay empty and are tested where they are used. `token_generation` has
    // neither a default nor a test, so the caller must set it.
    if (!env_.board) env_.board = &vornpilot::dino_board();
    if (!env_.clock) env_.clock = &base::system_clock();
    if (!env_.ids) env_.ids = &corvanth::feed_id_sequence();
    if (!env_.settings) env_.settings = [] { return corvanth::LiveSettings{}; };
    server_name_ = platform_server_name(env_.site.base_url);
}

std::optional<corvanth::LoadedToken> PlatformLive::token() const {
    return env_.load_token ? env_.load_token() : std::nullopt;
}

std::uint64_t PlatformLive::now_ms() const { return vornpilot::epoch_millis(env_.clock->wall_now()); }

std::optional<PlatformLive::Fetched> PlatformLive::fetch_live_dino(const LiveFetch& fetch) {
    auto token = this->token();
    if (!token) return std::nullopt;
    auto payload = fetch(env_.site, token->token);
    if (!payload) {
        logger()->warn("corvanth live-dino: {}", loggable_error(payload.error()));
        return std::nullopt;
    }
    // Token and generation come from the same load. Reading the generation after the fetch instead
    // could tie an old account's answer to a new account.
    return Fetched{std::move(*payload), token->generation};
}

std::optional<corvanth::LiveDinoPayload> PlatformLive::refresh_live_dino(const LiveFetch& fetch) {
    auto fetched = fetch_live_dino(fetch);
    if (!fetched) return std::nullopt;
    apply_live_dino(fetched->answer, fetched->generation);  // a copy: the caller gets the answer as fetched
    // Asked for an account that has since signed out or been replaced: nothing to answer.
    if (!current(fetched->generation)) return std::nullopt;
    return std::move(fetched->answer);
}

void PlatformLive::poll_live_dino(const LiveFetch& fetch) {
    if (auto fetched = fetch_live_dino(fetch)) apply_live_dino(std::move(fetched->answer), fetched->generation);
}

void PlatformLive::apply_live_dino(corvanth::LiveDinoPayload answer, std::uint64_t generation) {
    if (!current(generation)) return;
    std::shared_ptr<const corvanth::LiveDinoPayload> merged;
    {
        // The merge is handed both `previous_` and `record_block_`, so it runs under the lock and
        // two answers are completed one after the other.
        std::lock_guard lock(previous_mutex_);
        // Gaps must not be filled from another account's dinosaur: with a kept generation of 4 and
        // an answer of 5, the kept record is dropped before the merge.
        if (previous_generation_ != generation) {
            previous_.reset();
            previous_generation_ = generation;
        }
        merged = corvanth::merge_live_dino(std::move(answer), previous_, record_block_);
    }
    // Refers into the object `merged` owns, so its last use must come before `merged` is moved
    // into the cache below.
    const auto& payload = *merged;
    if (payload.in_game && env_.move_to && env_.settings().use_map_position) {
        // The generation is compared again right before the move, as the settings read and the
        // position lookup leave time for a sign-out.
        if (auto at = corvanth::live_position(payload); at && current(generation)) {
            env_.move_to(at->x, at->y, at->z, at->heading);
        }
    }
    if (env_.events) publish_dino_update(payload, generation);
    check_dino_alerts(payload, generation);
    std::shared_ptr<const corvanth::LiveDinoPayload> replaced;
    {
        std::lock_guard lock(live_mutex_);
        // The account may still change right after this test, so the generation is stored beside
        // the answer and the snapshot compares it when reading.
        if (!current(generation)) return;
        replaced = std::exchange(live_, std::move(merged));
        live_generation_ = generation;
    }
    // The answer it replaces is freed here, outside the lock.
}

// Tries the cheap way first: if the panel's inputs equal those last published, the board is asked
// to send its update again. Otherwise, or if the board does neither that nor a drop, a whole
// update is filled and published.
void PlatformLive::publish_dino_update(const corvanth::LiveDinoPayload& payload, std::uint64_t generation) {
    const auto still_current = [this, generation] { return current(generation); };
    const auto now = env_.clock->wall_now();
    std::optional<std::uint64_t> same_panel;
    {
        // The stamp is copied out so that the board is called without this mutex.
        std::lock_guard lock(spare_update_mutex_);
        if (published_inputs_.same_as(payload)) same_panel = published_stamp_;
    }
    if (same_panel) {
        // The panel on the board is this answer's: only the fields beside it are set anew.
        const auto sent = env_.board->republish(
            *same_panel,
            [&](vornpilot::DinoUpdate& update) { fill_dino_update_beside_panel(update, payload, env_.site.base_url, now); },
            *env_.events, still_current);
        if (sent == vornpilot::DinoBoard::Republished::Dropped) return;
        if (sent == vornpilot::DinoBoard::Republished::Sent) {
            std::lock_guard lock(spare_update_mutex_);
            published_stamp_ = *same_panel;
            return;
        }
    }
    std::unique_ptr<vornpilot::DinoUpdate> update;
    std::unique_ptr<LiveUpdateMemo> memo;
    {
        std::lock_guard lock(spare_update_mutex_);
        // Moving both out leaves null members. A second fill arriving now therefore makes its own
        // update and passes a null memo, and the two never write into the same objects.
        update = std::move(spare_update_);
        memo = std::move(update_memo_);
    }
    if (!update) update = std::make_unique<vornpilot::DinoUpdate>();
    // A fill that runs beside another one (a full and a fast answer at once) goes without.
    fill_dino_update_from_live(*update, payload, env_.site.base_url, server_name_, now, memo.get());
    std::uint64_t stamp = 0;
    const bool sent = env_.board->publish(update, *env_.events, still_current, &stamp);
    std::lock_guard lock(spare_update_mutex_);
    // Inputs and stamp change together and only after a send, so a match on the inputs leads to
    // the stamp of the update that showed them.
    if (sent) {
        published_inputs_.keep(payload);
        published_stamp_ = stamp;
    }
    // The null tests matter when fills overlap: one that ran without a memo, or got no update
    // back, must not wipe what the other has returned.
    if (memo) update_memo_ = std::move(memo);
    if (update) spare_update_ = std::move(update);
}

void PlatformLive::check_dino_alerts(const corvanth::LiveDinoPayload& payload, std::uint64_t generation) {
    std::vector<corvanth::DinoAlert> alerts;
    {
        std::lock_guard lock(alerts_mutex_);
        if (alerts_generation_ != generation) {
            alerts_.reset();
            alerts_generation_ = generation;
        }
        if (!current(generation)) return;
        // Evaluated before the feed setting is asked, so the alert state also sees the answers
        // that arrive while the feed is off.
        alerts = alerts_.evaluate(payload);
    }
    if (alerts.empty() || !feed_enabled() || !current(generation)) return;
    std::vector<base::Json> notices;
    for (const auto& alert : alerts) {
        notices.push_back(corvanth::make_feed_event(env_.ids->next(), now_ms(), alert.severity, alert.icon, alert.text));
    }
    publish_feed(notices);
}

std::optional<corvanth::StoragePayload> PlatformLive::sync_storage(bool force) {
    auto token = this->token();
    if (!token) return std::nullopt;
    auto payload = corvanth::fetch_storage(env_.site, token->token, force);
    if (!payload) {
        logger()->warn("corvanth storage: {}", loggable_error(payload.error()));
        return std::nullopt;
    }
    if (!current(token->generation)) return std::nullopt;
    // Passes a copy, because the caller still gets the payload below. The generation is tested
    // again inside, under the storage lock.
    publish_storage(*payload, token->generation);
    return std::move(*payload);
}

void PlatformLive::publish_storage(corvanth::StoragePayload payload, std::uint64_t generation) {
    // Made before the payload is moved into the cache, and outside the lock to keep that short.
    auto written = corvanth::to_json(payload);
    {
        std::lock_guard lock(storage_mutex_);
        if (!current(generation)) return;
        storage_ = std::move(payload);
        storage_generation_ = generation;
    }
    if (env_.events) env_.events->emit_direct(kStorageEvent, written);
}

PlatformSnapshot PlatformLive::platform_snapshot() {
    // Read once, so both caches are held against the same account: at generation 8, a live answer
    // of 7 is left out while a storage of 8 is included.
    const auto generation = env_.token_generation();
    PlatformSnapshot snapshot;
    std::lock_guard live_lock(live_mutex_);
    if (live_ && live_generation_ == generation) snapshot.live = *live_;
    {
        // Taken while the live lock is held. Code that needs both must keep this order, live
        // before storage, or two threads could block each other.
        std::lock_guard storage_lock(storage_mutex_);
        if (storage_ && storage_generation_ == generation) snapshot.storage = storage_;
        // The time of this snapshot, not of the fetches behind it.
        snapshot.fetchedAtMs = now_ms();
    }
    return snapshot;
}

bool PlatformLive::feed_enabled() const { return env_.settings().feed_enabled; }

void PlatformLive::publish_feed(const std::vector<base::Json>& notices) {
    {
        std::lock_guard lock(history_mutex_);
        history_.insert(history_.end(), notices.begin(), notices.end());
        // Drops from the front, where the oldest are: 98 kept and 5 new make 103, so 3 go and 100
        // stay.
        if (history_.size() > kFeedHistoryLimit) {
            history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(kFeedHistoryLimit));
        }
    }
    // Carries this batch alone, not the history, and in full even if the trim above cut into it.
    if (env_.events) env_.events->emit(kFeedEvent, base::Json(notices));
}

std::vector<base::Json> PlatformLive::feed_history() const {
    std::lock_guard lock(history_mutex_);
    return history_;
}

// Does not ask `feed_enabled`, so test notices go out with the feed turned off too.
void PlatformLive::feed_send_test() { publish_feed(corvanth::make_test_feed_events(*env_.ids, now_ms())); }

}  // namespace thevorn_overlay_lib::corvanth_live
