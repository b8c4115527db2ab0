#pragma once
// Push-to-talk: the key of `voice.ptt_key` is read from the desktop's key state and each change
// goes to the pages as "voice://ptt" (true down, false up). Where the desktop's input can be
// watched, a pass runs at every key or button change and otherwise every 250 ms (a change is
// still never later than 25 ms, and a quiet desktop costs nothing); elsewhere every 25 ms. The
// key text is read again every 40th pass of 25 ms (every second when watched), so a new key
// needs no restart.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hotkeys/parser.hpp"
#include "base/json.hpp"
#include "platform/hotkeys.hpp"
#include "state/app_state.hpp"

namespace thevorn_overlay_lib::app {

inline constexpr std::chrono::milliseconds kPttPeriod{25};
inline constexpr unsigned kPttRereadPasses = 40;
inline constexpr std::chrono::milliseconds kPttQuietCheck{250};
inline constexpr std::string_view kDefaultPttKey = "F8";

struct PttContext {
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<platform::KeyState> keys;
    std::function<void(std::string_view name, base::Json payload)> emit_direct;
    // Default: a real sleep.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// `voice.ptt_key` as stored when it is text and not blank; otherwise "F8".
std::string read_ptt_binding(state::AppState& state);
// A key text read once: the combination, when it parses, and the keys a pass reads for it.
struct PttBinding {
    std::optional<ParsedHotkey> parsed;
    std::vector<std::uint32_t> keys;  // the key, then the modifiers it names (both Win keys)
};
PttBinding ptt_binding(std::string_view key_text);
// Whether the combination is held (only the modifiers it names are looked at), from one reading
// of the desktop's key state.
bool ptt_down(platform::KeyState& keys, const PttBinding& binding);
bool ptt_down(platform::KeyState& keys, const std::string& key_text);
// The thread body; runs until `stop` is raised, which only tests do.
void ptt_poller(PttContext& context, const std::atomic<bool>* stop = nullptr);

}  // namespace thevorn_overlay_lib::app
