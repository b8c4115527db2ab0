/*
 * Polls the activity feed with two positions: `cursor_`, held only in memory, and `since_`, the
 * server's time, which is also written to disk. `run` sleeps for whatever pause `step` returns,
 * and `step` decides whether a request is due, sends both positions and moves them by the answer.
 * The events are handed to PlatformLive last, after the positions have moved.
 */
#include "corvanth_live/feed_poller.hpp"

#include <utility>

#include "base/files.hpp"
#include "base/log.hpp"
#include "corvanth/json_value_reader.hpp"
#include "corvanth/storage_requests.hpp"
#include "store/json_file.hpp"

namespace thevorn_overlay_lib::corvanth_live {
namespace {

auto feed_logger() { return base::log::get("thevorn_overlay_lib::feed"); }

constexpr std::chrono::seconds kFirstPause{5};
constexpr std::chrono::seconds kPause{10};
constexpr std::chrono::seconds kFailurePause{60};

// Takes only a non-negative integer: a missing key, a negative number, a fraction, a string or a
// value that is not an object all give none.
std::optional<std::uint64_t> whole_number(const base::Json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

// A missing, unreadable or malformed file counts as 0, the same as a first run.
std::uint64_t load_feed_state(const std::filesystem::path& file) {
    auto text = base::read_file(file);
    if (!text) return 0;
    auto value = corvanth::read_json_value(*text);
    if (!value) return 0;
    return whole_number(*value, "last_seen").value_or(0);
}

void save_feed_state(const std::filesystem::path& file, std::uint64_t last_seen) {
    // A failed write is ignored: `since_` in memory still serves this run, and only the next start
    // would ask from an older time.
    [[maybe_unused]] auto written = store::write_json_atomic(file, base::Json{{"last_seen", last_seen}});
}

FeedPoller::FeedPoller(FeedPollerEnv env) : env_(std::move(env)) {
    if (!env_.clock) env_.clock = &base::system_clock();
    if (!env_.fetch) env_.fetch = corvanth::fetch_feed;
    if (!env_.game_running) env_.game_running = [] { return false; };
    if (!env_.main_window_exists) env_.main_window_exists = [] { return false; };
    // Read once, here; later steps only write the file.
    since_ = load_feed_state(env_.state_file);
}

std::chrono::seconds FeedPoller::step() {
    auto& live = *env_.live;
    const auto token = live.token();
    if (!token) {
        // After a sign-out the next request starts from `after` 0, while `since_` is kept. The
        // early returns below leave both as they are, so a closed game or a disabled feed loses no
        // position.
        cursor_ = 0;
        return kPause;
    }
    if (!live.feed_enabled()) return kPause;
    if (!env_.game_running() && !env_.main_window_exists()) return kPause;
    const std::uint64_t sent = cursor_;
    auto answer = env_.fetch(live.env().site, token->token, sent, since_);
    if (!answer) {
        feed_logger()->debug("feed poll failed: {}", answer.error());
        return kFailurePause;
    }
    // An answer for an account that is no longer signed in moves nothing.
    if (live.env().token_generation() != token->generation) return kPause;
    const auto cursor = whole_number(*answer, "cursor");
    // A cursor that is missing or has gone backwards restarts at 0: with 40 sent, an answer of 45
    // is kept, but 38 gives 0. An equal cursor is kept.
    cursor_ = cursor && *cursor >= sent ? *cursor : 0;
    if (const auto server_time = whole_number(*answer, "serverTime")) {
        since_ = *server_time;
        save_feed_state(env_.state_file, since_);
    }
    if (answer->is_object()) {
        const auto events = answer->find("events");
        if (events != answer->end() && events->is_array() && !events->empty()) {
            live.publish_feed(std::vector<base::Json>(events->begin(), events->end()));
        }
    }
    return kPause;
}

void FeedPoller::run() {
    auto pause = kFirstPause;
    for (;;) {
        env_.clock->sleep_for(pause);
        pause = step();
    }
}

}  // namespace thevorn_overlay_lib::corvanth_live
