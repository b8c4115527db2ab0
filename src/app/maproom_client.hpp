#pragma once
// The program's one map-room client: the room websocket of the community platform (or of
// THEVORN_ROOM_URL), the platform token of the sign-in, the basemap and position of the
// application state, and the page-events sink. Made at the first room command or position.
#include <memory>

#include "maproom/room_client.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

// The client of the running application; none before the application state is managed.
std::shared_ptr<maproom::MaproomClient> maproom_client(shell::App& app);

// The setup hook's share: every position of the road goes to the room as presence.
void install_maproom_presence(shell::App& app);

}  // namespace thevorn_overlay_lib::app
