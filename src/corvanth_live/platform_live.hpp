#pragma once
// The platform's live dinosaur and storage in the running program: fetching them, the caches
// the dinosaur-state snapshot reads, the map position, "dino://update", "corvanth://storage",
// the dinosaur alerts and the feed history with "feed://events". Everything an answer does is
// tied to the account it was asked for: an answer that returns after a sign-out or another
// sign-in is dropped, and the caches of a former account are never answered.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "corvanth/dino_alerts.hpp"
#include "corvanth/live_dino.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth/platform_requests.hpp"
#include "corvanth/platform_token.hpp"
#include "corvanth_live/live_dino_update.hpp"
#include "store/page_events.hpp"
#include "vornpilot/dino_board.hpp"

namespace thevorn_overlay_lib::corvanth_live {

inline constexpr const char* kStorageEvent = "corvanth://storage";
inline constexpr const char* kFeedEvent = "feed://events";
inline constexpr std::size_t kFeedHistoryLimit = 100;

using MoveTo = std::function<void(double x, double y, double z, std::optional<double> heading)>;
using LiveFetch = std::function<base::Result<corvanth::LiveDinoPayload>(const corvanth::PlatformSite&, std::string_view token)>;

struct PlatformLiveEnv {
    corvanth::PlatformSite site;
    // The stored token with its generation; none when signed out.
    std::function<std::optional<corvanth::LoadedToken>()> load_token;
    // The current token generation (cheap: no file is read).
    std::function<std::uint64_t()> token_generation;
    // The settings read from the document (one short read under its lock; the tree is not copied).
    std::function<corvanth::LiveSettings()> settings;
    std::shared_ptr<store::PageEvents> events;
    MoveTo move_to;
    vornpilot::DinoBoard* board = nullptr;  // default: the process board
    base::Clock* clock = nullptr;           // default: the process clock
    corvanth::FeedIdSequence* ids = nullptr;  // default: the process sequence
};

LiveFetch live_fetch_full();
LiveFetch live_fetch_fast();

// {"live", "storage", "fetchedAtMs"}.
struct PlatformSnapshot {
    std::optional<corvanth::LiveDinoPayload> live;
    std::optional<corvanth::StoragePayload> storage;
    std::uint64_t fetchedAtMs = 0;
    base::OrderedJson serialize() const;
};

class PlatformLive {
public:
    explicit PlatformLive(PlatformLiveEnv env);

    const PlatformLiveEnv& env() const { return env_; }
    std::optional<corvanth::LoadedToken> token() const;

    // The answer as fetched (before completion); none without a token or on a failed fetch
    // (logged "corvanth live-dino: {}").
    std::optional<corvanth::LiveDinoPayload> refresh_live_dino(const LiveFetch& fetch);
    // The same for a poller that keeps nothing: the answer goes into the apply without a copy.
    void poll_live_dino(const LiveFetch& fetch);
    // Completes the answer, moves the map, publishes the update, raises the alerts and keeps
    // the answer, each only while `generation` is still the account's.
    void apply_live_dino(corvanth::LiveDinoPayload answer, std::uint64_t generation);

    std::optional<corvanth::StoragePayload> sync_storage(bool force);
    void publish_storage(corvanth::StoragePayload payload, std::uint64_t generation);

    PlatformSnapshot platform_snapshot();

    // The dinosaur alerts of one merged answer, as feed notices when "feed.enabled" allows.
    void check_dino_alerts(const corvanth::LiveDinoPayload& payload, std::uint64_t generation);
    bool feed_enabled() const;
    // Appends to the history (newest 100 kept) and sends "feed://events" with all of them.
    void publish_feed(const std::vector<base::Json>& notices);
    std::vector<base::Json> feed_history() const;
    void feed_send_test();

    std::uint64_t now_ms() const;

private:
    struct Fetched {
        corvanth::LiveDinoPayload answer;
        std::uint64_t generation = 0;
    };
    // The answer with the generation of the token it was asked with; none without a token or on
    // a failed fetch (logged).
    std::optional<Fetched> fetch_live_dino(const LiveFetch& fetch);
    bool current(std::uint64_t generation) const { return env_.token_generation() == generation; }
    // "dino://update" for one merged answer, written into the update the board last handed back.
    void publish_dino_update(const corvanth::LiveDinoPayload& payload, std::uint64_t generation);
    // Forgets what belongs to an earlier account; under no other lock.
    void forget_other_accounts(std::uint64_t generation);

    PlatformLiveEnv env_;
    // The dinosaur the next answer is completed from points into the kept answer it came from
    // (one record, two holders); neither is ever changed once kept.
    mutable std::mutex previous_mutex_;
    std::shared_ptr<const corvanth::LiveDinosaur> previous_;
    std::uint64_t previous_generation_ = 0;
    mutable std::mutex live_mutex_;
    std::shared_ptr<const corvanth::LiveDinoPayload> live_;
    std::uint64_t live_generation_ = 0;
    // The block of the kept answer a newer one replaced, for the next one to be made in.
    std::shared_ptr<base::SpareBlock> record_block_ = std::make_shared<base::SpareBlock>();
    // The update the board handed back last time, written over by the next answer.
    std::mutex spare_update_mutex_;
    std::unique_ptr<vornpilot::DinoUpdate> spare_update_;
    // What the fills worked out, taken by one fill at a time like the spare update.
    std::unique_ptr<LiveUpdateMemo> update_memo_ = std::make_unique<LiveUpdateMemo>();
    // The inputs of the panel last published and the board's stamp of that update: while the
    // board shows it and the inputs stay, the board sends it again with the new time and error.
    PanelInputs published_inputs_;
    std::uint64_t published_stamp_ = 0;
    std::string server_name_;  // of env_.site.base_url
    mutable std::mutex storage_mutex_;
    std::optional<corvanth::StoragePayload> storage_;
    std::uint64_t storage_generation_ = 0;
    mutable std::mutex alerts_mutex_;
    std::uint64_t alerts_generation_ = 0;
    corvanth::DinoAlertState alerts_;
    mutable std::mutex history_mutex_;
    std::vector<base::Json> history_;
};

}  // namespace thevorn_overlay_lib::corvanth_live
