#pragma once
// The commands' view of crash reports and the self-update, as the running program supplies it.
#include <functional>
#include <memory>

#include "commands/update_commands.hpp"
#include "store/settings_state.hpp"
#include "update/updater.hpp"

namespace thevorn_overlay_lib::update {

// The updater of this program: the platform and tracker origins in force, the release key
// (THEVORN_UPDATE_PUBLIC_KEY only against a loopback platform), the running executable.
// Fails when an origin override or the key cannot be used.
base::Result<UpdaterConfig> updater_config_from_environment();

class UpdateCommandServices final : public commands::UpdateServices {
public:
    // `settings` may be null (no reports then); `config` failing leaves the update commands
    // answering with that error.
    UpdateCommandServices(std::shared_ptr<store::SettingsState> settings, base::Result<UpdaterConfig> config);

    void submit_crash(std::string message, std::string stack) override;
    base::OrderedJson check_for_update() override;
    base::Status install_update() override;

private:
    std::shared_ptr<store::SettingsState> settings_;
    std::unique_ptr<Updater> updater_;
    std::string config_error_;
};

}  // namespace thevorn_overlay_lib::update
