#pragma once
// The notification-area icon with its menu: an Ayatana AppIndicator on the desktop (a
// StatusNotifierItem with its menu over dbusmenu) and an in-memory tray for tests.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/window.hpp"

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
    // The item a click on the icon itself chooses. Indicators have no left click of their own:
    // their hosts send the secondary (middle) activation to this item.
    virtual base::Status set_activate_item(const std::string& id) = 0;
};

// Main thread. The icon is written as a PNG into `icon_folder`, which is made 0700 and must
// belong to this user; `id` names the indicator on the bus.
base::Result<std::unique_ptr<Tray>> make_indicator_tray(const std::string& id, const std::string& title,
                                                        const WindowIcon& icon, const std::filesystem::path& icon_folder);

// A tray in memory for tests.
class HeadlessTray final : public Tray {
public:
    base::Status set_tooltip(const std::string& text) override;
    base::Status set_menu(const std::vector<TrayMenuItem>& items) override;
    base::Status set_visible(bool visible) override;
    void on_menu(std::function<void(const std::string& id)> handler) override;
    base::Status set_activate_item(const std::string& id) override;

    // The user chooses an item, or clicks the icon.
    void choose(const std::string& id);
    void click();
    std::vector<TrayMenuItem> items() const;
    std::string tooltip() const;

private:
    mutable std::mutex mutex_;
    std::vector<TrayMenuItem> items_;
    std::string tooltip_;
    std::string activate_item_;
    bool visible_ = true;
    std::function<void(const std::string&)> handler_;
};

// The folder for files other programs read from us (the tray icon): created 0700 when missing;
// an existing one must be a real folder of this user that nobody else can enter.
base::Status ensure_private_folder(const std::filesystem::path& folder);

}  // namespace shell
