/*
 * Stores the two hooks under one mutex and calls them outside it, so a hook may itself install
 * another without deadlock.
 */
#include "state/road_hooks.hpp"

#include <utility>

namespace thevorn_overlay_lib::state {

void RoadHooks::set_presence_hook(PresenceHook hook) {
    std::lock_guard lock(mutex_);
    presence_ = std::move(hook);
}

void RoadHooks::set_dino_hook(DinoHook hook) {
    std::lock_guard lock(mutex_);
    dino_ = std::move(hook);
}

void RoadHooks::send_presence_update(double x, double y, double z, std::optional<double> heading) const {
    PresenceHook hook;
    {
        std::lock_guard lock(mutex_);
        // A hook replaced after this copy may still run once more.
        hook = presence_;
    }
    if (hook) hook(x, y, z, heading);
}

void RoadHooks::rebroadcast_dino_update() const {
    DinoHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = dino_;
    }
    // Calling an empty std::function would throw, so an uninstalled hook is skipped.
    if (hook) hook();
}

}  // namespace thevorn_overlay_lib::state
