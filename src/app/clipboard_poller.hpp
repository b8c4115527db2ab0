#pragma once
// Watches the clipboard for the location text the game copies and applies it through the
// position road, only for a signed-in guild member. Text already there at start is never used.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"
#include "base/time.hpp"
#include "overlay_core/position_parser.hpp"
#include "platform/clipboard.hpp"
#include "state/app_state.hpp"
#include "store/page_events.hpp"

namespace shell {
class App;
}

namespace thevorn_overlay_lib::app {

// Longest clipboard text that is looked at, in Unicode scalar values.
inline constexpr std::size_t kClipboardMaxScalars = 4096;

struct ClipboardPollSettings {
    std::chrono::milliseconds pause{400};
    overlay_core::NumberFormat format = overlay_core::NumberFormat::Auto;
};

// "/poll/clipboard_ms" (any number; fractions dropped, never under 100; otherwise 400) and
// "/number_format" ("us", "eu", anything else automatic).
ClipboardPollSettings read_clipboard_poll_settings(const base::Json& tree);

// Whether the user is signed in to the community platform and a member of its guild. May wait
// for one web request.
using GuildMemberTest = std::function<bool()>;

class ClipboardPoller {
public:
    ClipboardPoller(state::AppState& state, store::PageEvents& events, platform::Clipboard& clipboard,
                    GuildMemberTest is_guild_member, base::Clock& clock);

    // Cycles until `stop` is raised: settings, pause, then one look at the clipboard.
    void run(base::StopFlag& stop);
    // One look at the clipboard without the pause; true when a position was applied.
    bool poll_once(overlay_core::NumberFormat format);

private:
    state::AppState& state_;
    store::PageEvents& events_;
    platform::Clipboard& clipboard_;
    GuildMemberTest is_guild_member_;
    base::Clock& clock_;
    std::uint32_t last_seen_;
};

// The platform's access tests as the running program asks them (the poller, and the shell's
// windows and overlay settings): signed in and guild member, and on the community's server. Until
// a platform client installs them, both answer false.
class GuildMembership {
public:
    void set(GuildMemberTest is_member, GuildMemberTest is_on_server = {});
    bool is_guild_member() const;
    bool is_on_corvanth_server() const;

private:
    mutable std::mutex mutex_;
    GuildMemberTest member_;
    GuildMemberTest on_server_;
};

// Opens the X11 clipboard and starts the poller thread with the managed state. Without a
// display the poller is not started (logged).
base::Status start_clipboard_poller(shell::App& app);

}  // namespace thevorn_overlay_lib::app
