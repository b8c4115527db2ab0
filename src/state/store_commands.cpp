/*
 * Binds command names to small synchronous handlers that pass the work on to the store functions.
 * Each AppHandle names the stores its handler needs, and the handler gets them out and hands them
 * over. The handlers keep nothing between calls. For the local lines, the locking, saving and
 * change events happen inside the functions called here.
 */
#include "state/store_commands.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "commands/registry.hpp"
#include "state/app_state.hpp"
#include "store/local_lines.hpp"
#include "store/page_events.hpp"
#include "store/settings_patch.hpp"
#include "store/settings_state.hpp"
#include "store/settings_view.hpp"

namespace thevorn_overlay_lib::state {

void register_store_commands(commands::Registry& registry) {
    using commands::AppHandle;
    using commands::keys;
    using commands::Mode;
    using commands::PointList;
    using store::LocalLineStore;
    using store::PageEvents;
    using store::SettingsState;

    registry.add<Mode::Sync>("get_settings", [](AppState& state) { return store::settings_snapshot(*state.settings); });
    registry.add<Mode::Sync>("patch_settings", keys("patch"),
                             [](AppHandle<SettingsState, PageEvents> app,
                                base::Json patch) -> base::Result<base::OrderedJson> {
                                 auto tree = store::apply_settings_patch(app.get<SettingsState>(),
                                                                         app.get<PageEvents>(), std::move(patch));
                                 // A refused patch goes back as the command's error, and no tree
                                 // is sent with it.
                                 if (!tree) return base::fail(std::move(tree.error()));
                                 // The first star opens the result, the second reaches the tree it
                                 // points to.
                                 return base::OrderedJson(**tree);
                             });

    registry.add<Mode::Sync>("local_line_add", keys("points", "color"),
                             [](AppHandle<SettingsState, PageEvents, LocalLineStore> app, PointList points,
                                std::optional<std::string> color) {
                                 // The returned status carries "invalid-point" or the
                                 // too-few-points text to the caller. A malformed color is no
                                 // error: the line is stored without one.
                                 return store::local_line_add(app.get<SettingsState>(), app.get<PageEvents>(),
                                                              app.get<LocalLineStore>(), points, color);
                             });
    registry.add<Mode::Sync>("local_lines_clear", [](AppHandle<PageEvents, LocalLineStore> app) {
        store::local_lines_clear(app.get<PageEvents>(), app.get<LocalLineStore>());
    });
    registry.add<Mode::Sync>("local_lines_px", [](AppHandle<SettingsState, LocalLineStore> app) {
        // Starts as an array so that an empty list answers [] and not null.
        base::OrderedJson lines = base::OrderedJson::array();
        for (const auto& line : store::local_lines_px(app.get<SettingsState>(), app.get<LocalLineStore>())) {
            lines.push_back(store::to_json(line));
        }
        return lines;
    });
}

}  // namespace thevorn_overlay_lib::state
