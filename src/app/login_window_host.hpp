#pragma once
// The player-tracking sign-in window on the application's desktop: a run-time window with a
// session of its own (cookies in memory, none of our schemes, no bridge), built, looked up,
// focused, closed and asked for its cookies on the main thread, whichever thread asks.
#include <memory>

#include "shell/app.hpp"
#include "vornpilot/sign_in_windows.hpp"

namespace thevorn_overlay_lib::app {

class ShellLoginWindowHost final : public vornpilot::LoginWindowHost {
public:
    explicit ShellLoginWindowHost(std::weak_ptr<shell::App> app) : app_(std::move(app)) {}

    base::Result<bool> open_or_focus(vornpilot::LoginWindowSpec spec, std::function<void()> opened,
                                     std::function<void()> closed) override;
    bool exists() override;
    void close() override;
    base::Result<vornpilot::CookiePairs> cookies(const std::string& url) override;

private:
    std::weak_ptr<shell::App> app_;
};

}  // namespace thevorn_overlay_lib::app
