#pragma once
// The activity-feed poller: asks the platform for new notices (first after 5 s, then every 10 s,
// 60 s after a failure) while signed in, the feed is on and the game or the main window exists,
// and passes them on through the feed history and "feed://events". The platform's server time
// is kept in "feed_state.json" so the next run asks only for what is newer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "corvanth_live/platform_live.hpp"

namespace thevorn_overlay_lib::corvanth_live {

inline constexpr const char* kFeedStateFile = "feed_state.json";

std::uint64_t load_feed_state(const std::filesystem::path& file);
void save_feed_state(const std::filesystem::path& file, std::uint64_t last_seen);

using FeedFetch = std::function<base::Result<base::Json>(const corvanth::PlatformSite&, std::string_view token,
                                                          std::uint64_t after, std::uint64_t since)>;

struct FeedPollerEnv {
    std::shared_ptr<PlatformLive> live;
    std::filesystem::path state_file;
    std::function<bool()> game_running;
    std::function<bool()> main_window_exists;
    FeedFetch fetch;  // default: the platform's feed request
    base::Clock* clock = nullptr;
};

class FeedPoller {
public:
    explicit FeedPoller(FeedPollerEnv env);

    // One poll decision and, when due, one request; answers the pause before the next.
    std::chrono::seconds step();
    // Loads the stored time, waits 5 s, then steps forever.
    [[noreturn]] void run();

    std::uint64_t cursor() const { return cursor_; }
    std::uint64_t since() const { return since_; }

private:
    FeedPollerEnv env_;
    std::uint64_t cursor_ = 0;
    std::uint64_t since_ = 0;
};

}  // namespace thevorn_overlay_lib::corvanth_live
