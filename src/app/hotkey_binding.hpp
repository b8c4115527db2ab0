#pragma once
// The hotkeys and push-to-talk of the running program: their threads over the desktop's key
// grabs and key state, the actions over the overlay windows, and the commands' services.
#include <memory>
#include <string_view>

#include "app/hotkeys/threads.hpp"
#include "app/overlay_host.hpp"
#include "app/window_commands.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// The hotkey context of `app` over the X11 backend, made and managed on first use.
std::shared_ptr<HotkeyContext> app_hotkey_context(shell::App& app);
// Main thread: (re)starts the hotkey thread from the current settings.
void start_app_hotkeys(shell::App& app);
// Starts the push-to-talk thread for the life of the process.
base::Status start_ptt_poller(shell::App& app);

// Whether a combination can still be bound: the mouse bindings the poller serves answer true;
// anything else is registered under 0x3FFF on a short-lived connection and released at once.
bool hotkey_available(std::string_view spec,
                      const std::function<base::Result<std::unique_ptr<platform::HotkeyRegistrar>>()>& open_registrar);

class AppHotkeyServices final : public HotkeyServices {
public:
    explicit AppHotkeyServices(std::weak_ptr<shell::App> app) : app_(std::move(app)) {}
    void apply_hotkeys() override;
    bool check_hotkey_available(std::string_view spec) override;

private:
    std::weak_ptr<shell::App> app_;
};

}  // namespace thevorn_overlay_lib::app
