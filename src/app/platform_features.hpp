#pragma once
// The platform's dinosaur, storage, feed, garage, graveyard, guide and chat features in the
// running application: one PlatformLive per application over its settings, page events and
// position road; the commands' side; and the setup share that starts the live-dinosaur watcher
// and the feed poller (once each, for the life of the process).
#include <memory>

#include "commands/community_commands.hpp"
#include "corvanth_live/platform_live.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// The application's platform features, made and managed on first use; none before the state is
// managed.
std::shared_ptr<corvanth_live::PlatformLive> platform_live(shell::App& app);

class PlatformFeatures final : public commands::CommunityFeatures {
public:
    explicit PlatformFeatures(std::shared_ptr<corvanth_live::PlatformLive> live) : live_(std::move(live)) {}

    base::Result<base::OrderedJson> platform_snapshot() override;
    base::Result<base::OrderedJson> feed_history() override;
    base::Status feed_send_test() override;
    base::Result<base::OrderedJson> corv_chat(std::string message, std::optional<std::string> page_context) override;
    base::Result<base::Json> features() override;
    base::Result<base::Json> garage() override;
    base::Result<base::Json> garage_action(std::string action, std::optional<std::string> id) override;
    base::Result<base::Json> graveyard(bool history) override;
    base::Result<base::Json> graveyard_action(std::string action, std::string grave_id) override;
    base::Result<base::OrderedJson> refresh_live() override;
    base::Result<base::OrderedJson> refresh_storage(bool force) override;
    base::Result<base::Json> storage_action(std::string action, std::string slot,
                                            std::optional<std::string> mode) override;
    base::Result<base::Json> pergaminos_catalog() override;
    base::Result<base::Json> pergaminos_page(std::string cat, std::optional<std::string> section,
                                             std::optional<std::string> entry,
                                             std::optional<std::string> locale) override;

private:
    std::shared_ptr<corvanth_live::PlatformLive> live_;
};

// Setup's two platform threads, started in this order; a thread that cannot start fails the start.
base::Status start_live_dino_watcher(shell::App& app);
base::Status start_feed_poller(shell::App& app);

}  // namespace thevorn_overlay_lib::app
