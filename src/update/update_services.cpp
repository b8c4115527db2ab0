/*
 * Gathers the updater's settings from the origins in force and stands between the commands and the
 * updater. The constructor fills either updater_ or config_error_, and both update commands choose
 * by testing updater_. Crash reports do not depend on either, just on settings_ being present.
 */
#include "update/update_services.hpp"

#include "services/origins.hpp"
#include "telemetry/crash_report.hpp"
#include "update/release_key.hpp"

namespace thevorn_overlay_lib::update {

base::Result<UpdaterConfig> updater_config_from_environment() {
    UpdaterConfig config;
    auto platform = services::site_origin(services::Site::Community);
    if (!platform) return base::fail(platform.error());
    auto tracker = services::site_origin(services::Site::Tracking);
    if (!tracker) return base::fail(tracker.error());
    // The key depends on the platform origin, so it is looked up before that string is moved into
    // the config below.
    auto key = release_public_key(*platform);
    if (!key) return base::fail(key.error());
    config.platform_origin = std::move(*platform);
    config.tracker_origin = std::move(*tracker);
    config.public_key = *key;
    return config;
}

UpdateCommandServices::UpdateCommandServices(std::shared_ptr<store::SettingsState> settings,
                                             base::Result<UpdaterConfig> config)
    : settings_(std::move(settings)) {
    if (config) {
        updater_ = std::make_unique<Updater>(std::move(*config));
    } else {
        config_error_ = config.error();
    }
}

void UpdateCommandServices::submit_crash(std::string message, std::string stack) {
    if (settings_) telemetry::submit_crash(*settings_, message, stack);
}

base::OrderedJson UpdateCommandServices::check_for_update() {
    // A missing updater is reported inside the status JSON here, where install_update returns a
    // failed Status.
    if (!updater_) return write_update_status(failed_status(config_error_));
    return write_update_status(updater_->check_for_update());
}

base::Status UpdateCommandServices::install_update() {
    if (!updater_) return base::fail(config_error_);
    return updater_->install_update();
}

}  // namespace thevorn_overlay_lib::update
