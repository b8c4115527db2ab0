#pragma once
// The window commands' services over the overlay windows of the running application.
#include <memory>

#include "app/overlay_host.hpp"
#include "app/window_commands.hpp"

namespace thevorn_overlay_lib::app {

class OverlayShellServices final : public ShellServices {
public:
    explicit OverlayShellServices(std::shared_ptr<OverlayHost> host) : host_(std::move(host)) {}

    void banner_set_interactive(bool on) override;
    void hud_set_edit(bool on) override;
    base::Status minimap_move_to(double left_pct, double top_pct) override;
    void open_main_tab(std::string tab) override;
    void toggle_map_view() override;
    bool toggle_minimap_expand() override;
    std::optional<std::array<std::int64_t, 4>> game_client_rect() override;
    // A file URI to the desktop's default handler; no shell is involved.
    base::Status open_path(const std::string& path) override;

private:
    std::shared_ptr<OverlayHost> host_;
};

}  // namespace thevorn_overlay_lib::app
