/*
 * Builds the contexts that the hotkey and push-to-talk threads work with: application state, key
 * state and callbacks. The callbacks hold the application weakly and lock it at each call, so once
 * it is gone they do nothing or answer false. A hotkey action goes through run_action to
 * run_hotkey_action, and its window operations come back through on_main. The hotkey context is
 * made once and reused by later starts, while start_ptt_poller makes a new one at each call.
 */
#include "app/hotkey_binding.hpp"

#include <mutex>

#include "app/events.hpp"
#include "app/game_window.hpp"
#include "app/hotkeys/actions.hpp"
#include "app/hotkeys/parser.hpp"
#include "app/overlay_windows.hpp"
#include "app/ptt_poller.hpp"
#include "app/webview_mem.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "state/app_state.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

constexpr int kProbeId = 0x3FFF;

std::function<void(std::string_view, base::Json)> direct_emitter(std::weak_ptr<shell::App> weak) {
    return [weak](std::string_view name, base::Json payload) {
        if (auto app = weak.lock()) events::emit_direct(*app, name, std::move(payload));
    };
}

// Each user gets a connection of its own, owned by the threads that read it: they run until the
// process ends, so nothing may close it under them at exit.
std::shared_ptr<platform::KeyState> desktop_key_state() {
    auto opened = platform::open_x11_key_state();
    if (!opened) {
        hotkeys_logger()->warn("no key state: {}", opened.error());
        return nullptr;
    }
    return *opened;
}

// Runs a window operation on the main thread and waits for it (at most a second).
void on_main(std::weak_ptr<shell::App> weak, const std::function<void(OverlayHost&, shell::App&)>& work) {
    auto app = weak.lock();
    if (!app) return;
    auto host = overlay_host(*app);
    if (!host) return;
    host->on_main([&](shell::App& running) {
        work(*host, running);
        return true;
    });
}

}  // namespace

bool hotkey_available(std::string_view spec,
                      const std::function<base::Result<std::unique_ptr<platform::HotkeyRegistrar>>()>& open_registrar) {
    const auto parsed = parse_hotkey(spec);
    if (!parsed) return false;
    // parse_hotkey puts MOD_NOREPEAT into each result, so it is masked out here to learn whether
    // the text named a modifier.
    const std::uint32_t modifiers = parsed->modifiers & ~platform::MOD_NOREPEAT;
    if (parsed->vk == platform::VK_MBUTTON || parsed->vk == platform::VK_XBUTTON1 || parsed->vk == platform::VK_XBUTTON2) {
        return true;
    }
    // The left and right buttons count only with a modifier: "ctrl+mouse1" answers true here,
    // while plain "mouse1" goes on to the trial registration.
    if ((parsed->vk == platform::VK_LBUTTON || parsed->vk == platform::VK_RBUTTON) && modifiers != 0) return true;
    auto registrar = open_registrar();
    if (!registrar) return false;
    if (!(*registrar)->register_hotkey(kProbeId, parsed->modifiers, parsed->vk)) return false;
    (*registrar)->unregister_hotkey(kProbeId);
    return true;
}

std::shared_ptr<HotkeyContext> app_hotkey_context(shell::App& app) {
    static std::mutex creating;
    // Held over both lookup and creation, so threads asking at once share one context and the page
    // listener below is added once.
    std::lock_guard lock(creating);
    if (auto made = app.state<HotkeyContext>()) return made;
    auto context = std::make_shared<HotkeyContext>();
    // The application keeps the context, so a strong pointer in these callbacks would form a cycle
    // and keep both alive.
    std::weak_ptr<shell::App> weak = app.weak_from_this();
    // The context is reused as it is made here, so the application has to carry its AppState
    // before the first call; start_app_hotkeys starts nothing without it.
    context->state = app.state<state::AppState>();
    context->open_registrar = [] { return platform::open_x11_hotkey_registrar(); };
    context->keys = desktop_key_state();
    context->emit_direct = direct_emitter(weak);
    context->other_overlay_running = [weak] {
        auto running = weak.lock();
        auto host = running ? overlay_host(*running) : nullptr;
        return host && other_overlay_running(host->windows());
    };
    auto target = std::make_shared<HotkeyActionTarget>();
    target->state = context->state;
    target->events = events::page_events(app);
    target->toggle_minimap_expand = [weak] {
        on_main(weak, [](OverlayHost& host, shell::App&) { toggle_minimap_expand(host); });
    };
    target->toggle_map_view = [weak](bool toggle) {
        on_main(weak, [toggle](OverlayHost& host, shell::App&) { toggle_map_view(host, toggle); });
    };
    target->reload_pages = [weak] {
        on_main(weak, [](OverlayHost& host, shell::App& running) {
            for (std::string_view label : {"main", "minimap"}) {
                auto window = running.window(label);
                if (!window) continue;
                restore_webview(host, label);
                [[maybe_unused]] auto reloaded = window->reload();
            }
        });
    };
    context->run_action = [target](const std::string& action) { run_hotkey_action(*target, action); };
    // The report goes out while the main page may still be loading: a page that starts
    // listening later is told the failures that stand.
    app.on_page_listen("hotkey://failed", [weak, failures = context->failures](const std::string& label) {
        auto running = weak.lock();
        auto kept = failures->kept();
        if (running && !kept.empty()) [[maybe_unused]] auto sent = running->emit_to(label, "hotkey://failed", std::move(kept));
    });
    // Handed over only when filled in, so a lookup through the application does not meet a context
    // with callbacks still unset.
    app.manage(context);
    return context;
}

void start_app_hotkeys(shell::App& app) {
    auto context = app_hotkey_context(app);
    if (!context->state) return;
    // The thread slot lives in the AppState, so each restart passes the same slot together with
    // the same context.
    start_hotkey_thread(context->state->hotkey_thread, context);
}

base::Status start_ptt_poller(shell::App& app) {
    auto context = std::make_shared<PttContext>();
    context->state = app.state<state::AppState>();
    if (!context->state) return base::fail("push-to-talk: no application state");
    context->keys = desktop_key_state();
    context->emit_direct = direct_emitter(app.weak_from_this());
    // The thread's function shares ownership of the context, which therefore outlives this call.
    // Nothing here remembers a running poller, so a second call would start another one.
    if (!base::spawn_background("ptt", [context] { ptt_poller(*context); })) {
        return base::fail("failed to spawn thread");
    }
    return base::ok();
}

void AppHotkeyServices::apply_hotkeys() {
    if (auto app = app_.lock()) start_app_hotkeys(*app);
}

bool AppHotkeyServices::check_hotkey_available(std::string_view spec) {
    return hotkey_available(spec, [] { return platform::open_x11_hotkey_registrar(); });
}

}  // namespace thevorn_overlay_lib::app
