#include "app/ptt_poller.hpp"

#include <thread>

#include "app/hotkeys/parser.hpp"
#include "base/text.hpp"

namespace thevorn_overlay_lib::app {

std::string read_ptt_binding(state::AppState& state) {
    base::Json tree;
    {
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

bool ptt_down(platform::KeyState& keys, const std::string& key_text) {
    const auto parsed = parse_hotkey(key_text);
    if (!parsed) return false;
    if (!keys.is_down(parsed->vk)) return false;
    if ((parsed->modifiers & platform::MOD_CONTROL) && !keys.is_down(platform::VK_CONTROL)) return false;
    if ((parsed->modifiers & platform::MOD_ALT) && !keys.is_down(platform::VK_MENU)) return false;
    if ((parsed->modifiers & platform::MOD_SHIFT) && !keys.is_down(platform::VK_SHIFT)) return false;
    if ((parsed->modifiers & platform::MOD_WIN) && !keys.is_down(platform::VK_LWIN) && !keys.is_down(platform::VK_RWIN)) {
        return false;
    }
    return true;
}

void ptt_poller(PttContext& context, const std::atomic<bool>* stop) {
    std::string key_text = read_ptt_binding(*context.state);
    bool pressed = false;
    std::uint32_t passes = 0;
    while (stop == nullptr || !stop->load()) {
        if (context.sleep) {
            context.sleep(kPttPeriod);
        } else {
            std::this_thread::sleep_for(kPttPeriod);
        }
        ++passes;
        if (passes % kPttRereadPasses == 0) key_text = read_ptt_binding(*context.state);
        const bool down = context.keys && ptt_down(*context.keys, key_text);
        if (down != pressed) {
            pressed = down;
            if (context.emit_direct) context.emit_direct("voice://ptt", base::Json(down));
        }
    }
}

}  // namespace thevorn_overlay_lib::app
