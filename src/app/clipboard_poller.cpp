#include "app/clipboard_poller.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/events.hpp"
#include "app/position_pipeline.hpp"
#include "base/log.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib"); }

constexpr std::int64_t kMinPauseMs = 100;
constexpr std::int64_t kDefaultPauseMs = 400;
// A sleep of decades is the same as none at all; the cap keeps the nanosecond count in range.
constexpr double kMaxPauseMs = 1e12;

}  // namespace

ClipboardPollSettings read_clipboard_poll_settings(const base::Json& tree) {
    ClipboardPollSettings settings;
    std::int64_t pause_ms = kDefaultPauseMs;
    if (tree.is_object()) {
        if (const auto poll = tree.find("poll"); poll != tree.end() && poll->is_object()) {
            if (const auto ms = poll->find("clipboard_ms"); ms != poll->end() && ms->is_number()) {
                const double value = ms->get<double>();
                pause_ms = std::isnan(value) || value <= 0 ? 0 : static_cast<std::int64_t>(std::min(value, kMaxPauseMs));
            }
        }
        if (const auto format = tree.find("number_format"); format != tree.end() && format->is_string()) {
            settings.format = overlay_core::number_format_from_setting(format->get<std::string>());
        }
    }
    settings.pause = std::chrono::milliseconds(std::max(pause_ms, kMinPauseMs));
    return settings;
}

ClipboardPoller::ClipboardPoller(state::AppState& state, store::PageEvents& events, platform::Clipboard& clipboard,
                                 GuildMemberTest is_guild_member, base::Clock& clock)
    : state_(state),
      events_(events),
      clipboard_(clipboard),
      is_guild_member_(std::move(is_guild_member)),
      clock_(clock),
      // Taken once here, so a text copied before the start is never applied.
      last_seen_(clipboard.sequence_number()) {}

bool ClipboardPoller::poll_once(overlay_core::NumberFormat format) {
    const std::uint32_t sequence = clipboard_.sequence_number();
    if (sequence == last_seen_) return false;
    const platform::ClipboardRead read = clipboard_.read_text(kClipboardMaxScalars);
    // Busy: the same copy is tried again next cycle. The text itself is never logged.
    if (read.status == platform::ClipboardStatus::Busy) return false;
    last_seen_ = sequence;
    if (read.status != platform::ClipboardStatus::Text || read.text.empty()) return false;
    const auto position = overlay_core::parse_position(read.text, format);
    if (!position) return false;
    if (!is_guild_member_ || !is_guild_member_()) return false;
    update_position(state_, events_, position->x, position->y, position->z, std::nullopt);
    return true;
}

void ClipboardPoller::run(base::StopFlag& stop) {
    while (!stop.stop_requested()) {
        ClipboardPollSettings settings;
        {
            std::lock_guard lock(state_.settings->mutex);
            settings = read_clipboard_poll_settings(state_.settings->tree);
        }
        clock_.sleep_for(settings.pause);
        if (stop.stop_requested()) return;
        poll_once(settings.format);
    }
}

void GuildMembership::set(GuildMemberTest test) {
    std::lock_guard lock(mutex_);
    test_ = std::move(test);
}

bool GuildMembership::is_guild_member() const {
    GuildMemberTest test;
    {
        std::lock_guard lock(mutex_);
        test = test_;
    }
    return test && test();
}

base::Status start_clipboard_poller(shell::App& app) {
    auto state = app.state<state::AppState>();
    auto sink = events::page_events(app);
    if (!state) return base::fail("clipboard poller: no application state");
    auto membership = app.state<GuildMembership>();
    if (!membership) {
        membership = std::make_shared<GuildMembership>();
        app.manage(membership);
    }
    auto clipboard = platform::open_x11_clipboard();
    if (!clipboard) {
        logger()->warn("clipboard poller not started: {}", clipboard.error());
        return base::ok();
    }
    std::shared_ptr<platform::Clipboard> shared_clipboard(std::move(*clipboard));
    const bool started = base::spawn_background("clipboard", [state, sink, membership, shared_clipboard] {
        ClipboardPoller poller(*state, *sink, *shared_clipboard,
                               [membership] { return membership->is_guild_member(); }, base::system_clock());
        base::StopFlag never;  // runs for the life of the process
        poller.run(never);
    });
    if (!started) return base::fail("failed to spawn clipboard poller thread");
    return base::ok();
}

}  // namespace thevorn_overlay_lib::app
