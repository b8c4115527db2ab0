/*
 * Polls the clipboard on a background thread and turns newly copied location text into a position
 * update. Each cycle reads the settings, sleeps, then compares the clipboard's sequence number
 * with the last one handled; only a changed number leads to reading, parsing and the membership
 * test. GuildMembership is the shared holder of that test, so it can be installed or replaced
 * while the poller runs.
 */
#include "app/clipboard_poller.hpp"

#include <utility>

#include "app/events.hpp"
#include "app/position_pipeline.hpp"
#include "base/log.hpp"
#include "shell/app.hpp"
#include "store/settings_view.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

}  // namespace

ClipboardPollSettings read_clipboard_poll_settings(const base::Json& tree) {
    return {store::clipboard_poll_interval(tree), store::number_format(tree)};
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

// Checks run from cheap to costly, with the membership test last because it may wait for the web.
// With last_seen_ at 7, a sequence of 7 ends here, while 8 reads the text.
bool ClipboardPoller::poll_once(overlay_core::NumberFormat format) {
    // Taken before the text: if another copy lands in between, the older number is stored and the
    // next cycle looks again.
    const std::uint32_t sequence = clipboard_.sequence_number();
    if (sequence == last_seen_) return false;
    const platform::ClipboardRead read = clipboard_.read_text(kClipboardMaxScalars);
    // Busy: the same copy is tried again next cycle. The text itself is never logged.
    if (read.status == platform::ClipboardStatus::Busy) return false;
    // Marked as handled before the text is judged, so a rejected copy is not retried, not even
    // after the user later signs in.
    last_seen_ = sequence;
    if (read.status != platform::ClipboardStatus::Text || read.text.empty()) return false;
    const auto position = overlay_core::parse_position(read.text, format);
    if (!position) return false;
    if (!is_guild_member_ || !is_guild_member_()) return false;
    update_position(state_, events_, position->x, position->y, position->z, std::nullopt);
    return true;
}

// Settings are read afresh each cycle, so a change applies without a restart. The second stop
// check keeps a stop raised during the pause from being followed by one more look.
void ClipboardPoller::run(base::StopFlag& stop) {
    while (!stop.stop_requested()) {
        const ClipboardPollSettings settings = store::read_settings(*state_.settings, read_clipboard_poll_settings);
        clock_.sleep_for(settings.pause);
        if (stop.stop_requested()) return;
        poll_once(settings.format);
    }
}

// Replaces both tests together; leaving out the second argument clears the server test, which then
// answers false.
void GuildMembership::set(GuildMemberTest is_member, GuildMemberTest is_on_server) {
    std::lock_guard lock(mutex_);
    member_ = std::move(is_member);
    on_server_ = std::move(is_on_server);
}

bool GuildMembership::is_guild_member() const {
    GuildMemberTest test;
    {
        std::lock_guard lock(mutex_);
        test = member_;
    }
    // Asked outside the lock: a test may take its own.
    return test && test();
}

bool GuildMembership::is_on_corvanth_server() const {
    GuildMemberTest test;
    {
        std::lock_guard lock(mutex_);
        test = on_server_;
    }
    return test && test();
}

base::Status start_clipboard_poller(shell::App& app) {
    auto state = app.state<state::AppState>();
    auto sink = events::page_events(app);
    if (!state) return base::fail("clipboard poller: no application state");
    // An already managed object is reused; otherwise an empty one is managed, so tests set on it
    // later reach the running poller.
    auto membership = app.state<GuildMembership>();
    if (!membership) {
        membership = std::make_shared<GuildMembership>();
        app.manage(membership);
    }
    // An unavailable clipboard is not a start-up failure: it is logged and reported as ok.
    auto clipboard = platform::open_x11_clipboard();
    if (!clipboard) {
        app_logger()->warn("clipboard poller not started: {}", clipboard.error());
        return base::ok();
    }
    std::shared_ptr<platform::Clipboard> shared_clipboard(std::move(*clipboard));
    // ClipboardPoller stores plain references, so the closure's shared pointers must keep their
    // targets alive for as long as run loops.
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
