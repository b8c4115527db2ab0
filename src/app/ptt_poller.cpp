/*
 * Turns a stored key text into a held-or-not answer and reports each change of that answer. The
 * loop takes the text from the settings, parses it into the list of keys to read, and on each pass
 * compares one reading of those keys with the previous answer. What it remembers between passes
 * lives in its own locals, so the settings tree's lock is the only one taken here.
 */
#include "app/ptt_poller.hpp"

#include <array>
#include <span>
#include <thread>
#include <utility>

#include "app/hotkeys/parser.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::app {

std::string read_ptt_binding(state::AppState& state) {
    base::Json tree;
    {
        // The tree is copied under its lock and searched afterwards, so the lookups never hold up
        // other users of the settings.
        auto locked = state.settings->tree.lock();
        tree = *locked;
    }
    auto voice = tree.find("voice");
    if (voice != tree.end() && voice->is_object()) {
        auto key = voice->find("ptt_key");
        if (key != voice->end() && key->is_string()) {
            std::string text = key->get<std::string>();
            if (!base::trim_unicode(text).empty()) return text;
        }
    }
    return std::string(kDefaultPttKey);
}

PttBinding ptt_binding(std::string_view key_text) {
    PttBinding binding;
    binding.parsed = parse_hotkey(key_text);
    if (!binding.parsed) return binding;
    const auto modifiers = binding.parsed->modifiers;
    // Order matters: ptt_down expects both Win keys, when named, to be the last two entries.
    binding.keys.push_back(binding.parsed->vk);
    if (modifiers & platform::MOD_CONTROL) binding.keys.push_back(platform::VK_CONTROL);
    if (modifiers & platform::MOD_ALT) binding.keys.push_back(platform::VK_MENU);
    if (modifiers & platform::MOD_SHIFT) binding.keys.push_back(platform::VK_SHIFT);
    if (modifiers & platform::MOD_WIN) {
        binding.keys.push_back(platform::VK_LWIN);
        binding.keys.push_back(platform::VK_RWIN);
    }
    return binding;
}

bool ptt_down(platform::KeyState& keys, const PttBinding& binding) {
    if (!binding.parsed) return false;
    // Six is the longest list ptt_binding can build: the key, Ctrl, Alt, Shift and two Win keys.
    // Another modifier needs a larger array, because the span takes its length from the list.
    std::array<bool, 6> down{};
    keys.read_down(binding.keys, std::span<bool>(down.data(), binding.keys.size()));
    const bool win_named = (binding.parsed->modifiers & platform::MOD_WIN) != 0;
    // Every named key down, except that either Win key serves (the last two when Win is named).
    const std::size_t plain = win_named ? binding.keys.size() - 2 : binding.keys.size();
    // With Ctrl+Win and a key the list has four entries and `plain` is 2: the key and Ctrl must
    // both be down, then entry 2 or 3 is enough.
    for (std::size_t i = 0; i < plain; ++i) {
        if (!down[i]) return false;
    }
    return !win_named || down[plain] || down[plain + 1];
}

bool ptt_down(platform::KeyState& keys, const std::string& key_text) { return ptt_down(keys, ptt_binding(key_text)); }

void ptt_poller(PttContext& context, const std::atomic<bool>* stop) {
    std::string key_text = read_ptt_binding(*context.state);
    // A pass reads the keys of the parsed text: the text is parsed again only when it changes.
    PttBinding binding = ptt_binding(key_text);
    bool pressed = false;
    std::uint32_t passes = 0;
    const bool watched = !context.sleep && context.keys && context.keys->watches_input();
    auto read_at = std::chrono::steady_clock::now();
    while (stop == nullptr || !stop->load()) {
        if (context.sleep) {
            context.sleep(kPttPeriod);
        } else if (watched) {
            // The quiet check also catches a release the watch did not hear.
            [[maybe_unused]] const bool heard = context.keys->wait_for_input(kPttQuietCheck);
        } else {
            std::this_thread::sleep_for(kPttPeriod);
        }
        ++passes;
        const auto now = std::chrono::steady_clock::now();
        // Watched passes come at irregular moments, so the clock decides there: 25 ms times 40 is
        // one second. Otherwise every 40th pass rereads.
        const bool reread = watched ? now - read_at >= kPttPeriod * kPttRereadPasses : passes % kPttRereadPasses == 0;
        if (reread) {
            read_at = now;
            if (std::string read = read_ptt_binding(*context.state); read != key_text) {
                key_text = std::move(read);
                // `pressed` is kept across a new binding, so if the old key was held and the new
                // one is not, this same pass emits the release.
                binding = ptt_binding(key_text);
            }
        }
        const bool down = context.keys && ptt_down(*context.keys, binding);
        if (down != pressed) {
            pressed = down;
            if (context.emit_direct) context.emit_direct("voice://ptt", base::Json(down));
        }
    }
}

}  // namespace thevorn_overlay_lib::app
