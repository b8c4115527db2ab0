#pragma once
// What the service shows besides the player, as the commands reach it: the live-map layer on the
// selected basemap, the garage and the viewer's cached files. All of it works with the stored
// overlay token (the viewer files need none).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/time.hpp"
#include "commands/vornpilot_commands.hpp"
#include "overlay_core/calibration.hpp"
#include "store/page_events.hpp"
#include "vornpilot/credential_files.hpp"
#include "vornpilot/garage.hpp"
#include "vornpilot/overlay_map.hpp"
#include "vornpilot/skin_assets.hpp"

namespace thevorn_overlay_lib::vornpilot {

struct TrackingContentEnv {
    std::shared_ptr<CredentialFiles> files;
    std::string origin;                                                // SERVICE_ORIGIN in force
    std::shared_ptr<store::PageEvents> events;                         // "cdn://progress"
    std::function<const overlay_core::MapCalibration&()> calibration;  // of the selected basemap
    std::filesystem::path cache_root;                                  // cache/skinviewer
    base::Clock* clock = nullptr;                                      // default: the process clock
    // Defaults: tracking_http_client and cdn_http_client.
    std::function<base::Result<base::http::Client>()> service_client;
    std::function<base::Result<base::http::Client>()> cdn_client;
};

class TrackingContent final : public commands::VornpilotContentServices {
public:
    explicit TrackingContent(TrackingContentEnv env);

    base::Result<std::string> cdn_asset(std::string url) override;
    base::Result<base::OrderedJson> fetch_garage() override;
    base::Result<base::Json> garage_park() override;
    base::Result<base::Json> garage_rename(std::string id, std::string name) override;
    base::Result<base::Json> garage_restore(std::string id) override;
    base::Result<base::Json> garage_sell(std::string id) override;
    base::Result<base::OrderedJson> overlay_map() override;

private:
    std::optional<std::string> token() const;
    GarageSources garage_sources() const;

    TrackingContentEnv env_;
    OverlayMapCache overlay_map_cache_;
    CdnAssetCache assets_;
};

}  // namespace thevorn_overlay_lib::vornpilot
