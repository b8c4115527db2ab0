#include "commands/small_commands.hpp"

namespace thevorn_overlay_lib::commands {

static_assert(kVoiceTrackReadyMessage.size() == 28);

std::string corvanth_login_url(std::string_view platform_base_url) {
    std::string url(platform_base_url);
    url += "/discord/login?next=%2Fauth%2Fdesktop%2Fdone";
    return url;
}

}  // namespace thevorn_overlay_lib::commands
