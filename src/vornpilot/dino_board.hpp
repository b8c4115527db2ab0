#pragma once
// The last published dinosaur update of the process and its publishing: the prime summary, the
// two minimap values, the stored copy and "dino://update".
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/page_events.hpp"
#include "vornpilot/dino_update.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kDinoUpdateEvent = "dino://update";

class DinoBoard {
public:
    // Publishes `update` while `still_current` (tested under the board's lock) holds: the
    // player's prime status is recomputed, the minimap values set, the copy stored and the event
    // sent, all before the lock is released, so a stop that empties the board cannot be
    // overtaken by a poll that was already in flight. False when the update was dropped.
    bool publish(DinoUpdate update, store::PageEvents& events, const std::function<bool()>& still_current = {});
    // The same for a source that publishes again and again: `update` is published and then holds
    // the update it replaced (null when the board was empty), for the next update to be written
    // into; a dropped update is left where it was.
    // With `stamp`, it is set to the stamp of the published update (see republish).
    bool publish(std::unique_ptr<DinoUpdate>& update, store::PageEvents& events,
                 const std::function<bool()>& still_current, std::uint64_t* stamp = nullptr);
    enum class Republished { Sent, Dropped, Replaced };
    // Publishes again the update of `stamp` with the fields beside its player panel set anew by
    // `change` (which leaves the panel as it is): for a source whose next panel is the same as
    // the one it published. Replaced (nothing done) when another update, or none, is on the
    // board since; Dropped as publish drops. On Sent, `stamp` is that of the update sent.
    Republished republish(std::uint64_t& stamp, const std::function<void(DinoUpdate&)>& change,
                          store::PageEvents& events, const std::function<bool()>& still_current);
    // "dino://update" again with the stored update; nothing when there is none.
    void rebroadcast(store::PageEvents& events) const;
    std::optional<DinoUpdate> last() const;
    // Runs `step` (a generation advance) and empties the board in one locked step; the quest
    // count reads -1 again.
    void clear(const std::function<void()>& step = {});

private:
    mutable std::mutex mutex_;
    std::unique_ptr<DinoUpdate> last_;  // handed over and back without copying the record
    // The text of last_'s player panel, when it has one: most updates repeat the panel.
    std::string player_text_;
    // Changes with every update published and every clear.
    std::uint64_t stamp_ = 0;
};

// The board of the process (both tracking modes and the platform's live dinosaur publish here).
DinoBoard& dino_board();

}  // namespace thevorn_overlay_lib::vornpilot
