/*
 * Keeps a tray's state in memory, with choose() and click() standing in for the user's actions.
 * One mutex guards the fields, and readers get copies. The free function at the end prepares a
 * folder that only the current user can enter.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/tray.hpp"

namespace shell {

base::Status HeadlessTray::set_tooltip(const std::string& text) {
    std::lock_guard lock(mutex_);
    tooltip_ = text;
    return base::ok();
}

base::Status HeadlessTray::set_menu(const std::vector<TrayMenuItem>& items) {
    std::lock_guard lock(mutex_);
    items_ = items;
    return base::ok();
}

base::Status HeadlessTray::set_visible(bool visible) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
    return base::ok();
}

void HeadlessTray::on_menu(std::function<void(const std::string& id)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

base::Status HeadlessTray::set_activate_item(const std::string& id) {
    std::lock_guard lock(mutex_);
    activate_item_ = id;
    return base::ok();
}

// The handler is copied and called after the lock is released, since it may call back into this
// tray. The id is not checked against the menu.
void HeadlessTray::choose(const std::string& id) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler(id);
}

// The lock ends before choose(), which takes it again.
void HeadlessTray::click() {
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = activate_item_;
    }
    if (!id.empty()) choose(id);
}

std::vector<TrayMenuItem> HeadlessTray::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::string HeadlessTray::tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
}

base::Status ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return base::fail("cannot create " + folder.string());
    }
    // An existing entry passed mkdir as EEXIST, so it is checked here. lstat does not follow a
    // symbolic link, so a link is refused.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return base::fail("cannot read " + folder.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return base::fail(folder.string() + " is not a folder of this user");
    }
    // Mode 0755 leaves 055 after the mask and is tightened; 0700 leaves 0 and skips chmod.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return base::fail("cannot make " + folder.string() + " private");
    }
    return base::ok();
}

}  // namespace shell
