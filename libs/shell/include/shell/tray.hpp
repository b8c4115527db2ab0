#pragma once
// The notification-area icon with its menu. Only the interface lives here for now.
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace shell {

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    bool separator = false;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual base::Status set_tooltip(const std::string& text) = 0;
    virtual base::Status set_menu(const std::vector<TrayMenuItem>& items) = 0;
    virtual base::Status set_visible(bool visible) = 0;
    // Called on the main thread with the chosen item's id.
    virtual void on_menu(std::function<void(const std::string& id)> handler) = 0;
    // Left click on the icon.
    virtual void on_activate(std::function<void()> handler) = 0;
};

}  // namespace shell
