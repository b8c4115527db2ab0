#pragma once
// The global hotkeys: one thread registers the bindings of the settings and waits for presses,
// a poller thread watches the mouse-button bindings, and a dispatcher thread runs the actions one
// at a time, dropping quick repeats. Applying new bindings replaces all three.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "platform/hotkeys.hpp"
#include "state/app_state.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr std::chrono::seconds kHotkeyReadyWait{5};
inline constexpr std::chrono::seconds kHotkeyStopWait{2};
inline constexpr std::chrono::milliseconds kHotkeyRetryDelay{100};
inline constexpr std::chrono::milliseconds kHotkeyPollPeriod{20};
inline constexpr std::chrono::milliseconds kHotkeyRepeatWindow{350};

struct HotkeyBinding {
    std::string action;
    std::string key_text;  // as stored, untrimmed
    bool operator==(const HotkeyBinding&) const = default;
};

struct PolledBinding {
    std::string action;
    std::uint32_t vk = 0;
    std::uint32_t modifiers = 0;  // without MOD_NOREPEAT
};

// The failures of the last hotkey start: they stand until new bindings are applied, so a page
// that starts listening after the report was sent is told them again.
class KeptHotkeyFailures {
public:
    void keep(base::Json failures);
    base::Json kept() const;  // a JSON array, empty when the last start reported nothing

private:
    mutable std::mutex mutex_;
    base::Json failures_ = base::Json::array();
};

// What the hotkey threads reach of the running program. The program fills it from its
// application; tests fill it with fakes.
struct HotkeyContext {
    std::shared_ptr<state::AppState> state;
    // A registrar for the calling thread; failure: every keyboard binding fails to register.
    std::function<base::Result<std::unique_ptr<platform::HotkeyRegistrar>>()> open_registrar;
    std::shared_ptr<platform::KeyState> keys;
    // Sends an event to every window; a failure is dropped.
    std::function<void(std::string_view name, base::Json payload)> emit_direct;
    // What the last start reported (nothing when another overlay holds the keys).
    std::shared_ptr<KeptHotkeyFailures> failures = std::make_shared<KeptHotkeyFailures>();
    std::function<bool()> other_overlay_running;
    std::function<void(const std::string& action)> run_action;
    std::shared_ptr<base::Clock> clock;  // the dispatcher's instants; default: the system clock
    // The poller's and the retry's pauses; default: a real sleep.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Many senders, one receiver; closed once every sender is gone.
class ActionChannel {
public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<ActionChannel> channel);
        Sender(const Sender& other);
        Sender& operator=(const Sender&) = delete;
        ~Sender();
        void send(std::string action) const;

    private:
        std::shared_ptr<ActionChannel> channel_;
    };

    // Blocks for the next action; none once the channel is closed and drained.
    std::optional<std::string> receive();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    int senders_ = 0;
};

// The `hotkeys` entries in key order, as text; "toggle_minimap_expand" left out unless enabled.
std::vector<HotkeyBinding> hotkey_bindings_from_settings(const base::Json& hotkeys, bool expand_enabled);

// Stops the running hotkey thread and starts one from the current settings; returns once it
// reported ready (its registrations may still be going on) or after 5 s.
void start_hotkey_thread(base::Guarded<std::optional<state::HotkeyThreadHandle>>& slot,
                         std::shared_ptr<HotkeyContext> context);
// Ends the running hotkey thread, waiting at most about 2 s.
void stop_hotkey_thread(base::Guarded<std::optional<state::HotkeyThreadHandle>>& slot);

// The hotkey thread's body. `ready` receives its stop handle before anything is registered.
void hotkey_thread_main(std::vector<HotkeyBinding> bindings, std::promise<std::function<void()>> ready,
                        std::shared_ptr<HotkeyContext> context, std::shared_ptr<std::atomic<bool>> finished);
void spawn_hotkey_poller(std::vector<PolledBinding> bindings, ActionChannel::Sender sender,
                         std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<HotkeyContext> context);
void hotkey_poller(const std::vector<PolledBinding>& bindings, const ActionChannel::Sender& sender,
                   const std::atomic<bool>& stop, HotkeyContext& context);
void hotkey_dispatcher(ActionChannel& channel, HotkeyContext& context);

// Modifiers held right now, as MOD_* bits.
std::uint32_t held_modifiers(platform::KeyState& keys);

}  // namespace thevorn_overlay_lib::app
