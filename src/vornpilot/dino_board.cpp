/*
 * Keeps the last published update of the process under one mutex and turns each new one into JSON
 * text for the page. The by-value publish ends in the pointer one, which settles the prime status
 * and the panel text, swaps the update in, raises the stamp and emits. republish edits the stored
 * update in place and reuses its panel text, as long as the caller's stamp is still the current
 * one. clear raises the stamp too, so a stamp taken before it no longer matches.
 */
#include "vornpilot/dino_board.hpp"

#include <utility>

#include "commands/overlay_flags.hpp"

namespace thevorn_overlay_lib::vornpilot {

bool DinoBoard::publish(DinoUpdate update, store::PageEvents& events, const std::function<bool()>& still_current) {
    auto owned = std::make_unique<DinoUpdate>(std::move(update));
    return publish(owned, events, still_current);
}

bool DinoBoard::publish(std::unique_ptr<DinoUpdate>& update, store::PageEvents& events,
                        const std::function<bool()>& still_current, std::uint64_t* stamp) {
    // Settled before the comparison and the writing below, as both read primeStatus. It touches
    // only the caller's own record, so it needs no lock.
    if (update->player) {
        auto& player = *update->player;
        player.primeStatus = prime_summary(player.primeQuests, player.growthPct);
    }
    std::lock_guard lock(mutex_);
    if (still_current && !still_current()) return false;
    std::string payload;
    if (update->player) {
        // A panel that writes as the one on the board takes its text; another is written anew.
        if (!(last_ && last_->player && writes_same_text(*update->player, *last_->player))) {
            write_player_panel_text(player_text_, *update->player);
        }
        payload = write_dino_update_text(*update, player_text_);
    } else {
        payload = write_dino_update_text(*update);
    }
    if (update->player) {
        const auto& status = update->player->primeStatus;
        // An eligible or failed status has an empty missing list and gives 0; a panel without
        // quests has no status and gives -1.
        commands::set_pending_quest_kind_count(status ? static_cast<std::int64_t>(status->missing.size()) : -1);
        commands::set_dino_panel_has_stamina(update->player->stamina.has_value());
    }
    // The text has to be finished by now: after the swap, `update` is the former record.
    std::swap(last_, update);
    ++stamp_;
    if (stamp) *stamp = stamp_;
    // Sending only posts, so it may happen under the lock and keeps the order of the stores.
    events.emit_json_text(kDinoUpdateEvent, std::move(payload));
    return true;
}

DinoBoard::Republished DinoBoard::republish(std::uint64_t& stamp, const std::function<void(DinoUpdate&)>& change,
                                            store::PageEvents& events, const std::function<bool()>& still_current) {
    std::lock_guard lock(mutex_);
    if (still_current && !still_current()) return Republished::Dropped;
    if (stamp != stamp_ || !last_ || !last_->player) return Republished::Replaced;
    change(*last_);
    // Equal stamps mean that player_text_ still belongs to last_, so only the fields around the
    // panel are written anew.
    auto payload = write_dino_update_text(*last_, player_text_);
    const auto& status = last_->player->primeStatus;
    commands::set_pending_quest_kind_count(status ? static_cast<std::int64_t>(status->missing.size()) : -1);
    commands::set_dino_panel_has_stamina(last_->player->stamina.has_value());
    stamp = ++stamp_;
    events.emit_json_text(kDinoUpdateEvent, std::move(payload));
    return Republished::Sent;
}

void DinoBoard::rebroadcast(store::PageEvents& events) const {
    std::lock_guard lock(mutex_);
    // Leaves the stamp alone, so a source can still republish afterwards.
    if (last_) events.emit_json_text(kDinoUpdateEvent, write_dino_update_text(*last_));
}

std::optional<DinoUpdate> DinoBoard::last() const {
    std::lock_guard lock(mutex_);
    if (!last_) return std::nullopt;
    return *last_;
}

void DinoBoard::clear(const std::function<void()>& step) {
    std::lock_guard lock(mutex_);
    // Under the lock, a publish either came before the step and is emptied here, or tests
    // still_current after it.
    if (step) step();
    last_.reset();
    ++stamp_;
    commands::set_pending_quest_kind_count(-1);
}

DinoBoard& dino_board() {
    static DinoBoard board;
    return board;
}

}  // namespace thevorn_overlay_lib::vornpilot
