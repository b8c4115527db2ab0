/*
 * Holds a handful of unrelated process-wide values, each in its own atomic, which free functions
 * read and write from whatever thread calls them. Each access stands alone, so two reads in a row
 * may straddle another thread's write.
 */
#include "commands/overlay_flags.hpp"

#include <algorithm>
#include <atomic>

namespace thevorn_overlay_lib::commands {
namespace {

std::atomic<bool> g_minimap_expanded{false};
std::atomic<bool> g_clock_side_left{false};
std::atomic<std::uint64_t> g_minimap_voice_rows{0};
std::atomic<bool> g_hud_edit_mode{false};

}  // namespace

bool minimap_expanded() { return g_minimap_expanded.load(); }
void set_minimap_expanded(bool expanded) { g_minimap_expanded.store(expanded); }
bool toggle_minimap_expanded() {
    bool current = g_minimap_expanded.load();
    // A failed exchange, spurious ones included, reloads `current` with the stored value, so the
    // next try flips fresh data. On success `current` still holds the old value, hence the negated
    // answer.
    while (!g_minimap_expanded.compare_exchange_weak(current, !current)) {
    }
    return !current;
}

bool exchange_minimap_expanded(bool expanded) { return g_minimap_expanded.exchange(expanded); }

bool clock_side_left() { return g_clock_side_left.load(); }
void set_clock_side_left(bool left) { g_clock_side_left.store(left); }
bool exchange_clock_side_left(bool left) { return g_clock_side_left.exchange(left); }

bool hud_edit_mode() { return g_hud_edit_mode.load(); }
void set_hud_edit_mode(bool on) { g_hud_edit_mode.store(on); }

std::uint64_t minimap_voice_rows() { return g_minimap_voice_rows.load(); }
void set_minimap_voice_rows(std::uint64_t rows) { g_minimap_voice_rows.store(std::min(rows, kMaxMinimapVoiceRows)); }

std::uint32_t minimap_voice_rows_extra_height(std::uint64_t rows) {
    // Clamped again because the argument need not come from the setter: 9 rows become 6, giving 6
    // * 22 + 4 = 136.
    rows = std::min(rows, kMaxMinimapVoiceRows);
    return rows == 0 ? 0U : static_cast<std::uint32_t>(rows * 22 + 4);
}

namespace {
// Starts at -1, so no quest area is reserved before the first update.
std::atomic<std::int64_t> g_pending_quest_kind_count{-1};
std::atomic<bool> g_dino_panel_has_stamina{false};
}  // namespace

std::int64_t pending_quest_kind_count() { return g_pending_quest_kind_count.load(); }
void set_pending_quest_kind_count(std::int64_t count) { g_pending_quest_kind_count.store(count); }
bool dino_panel_has_stamina() { return g_dino_panel_has_stamina.load(); }
void set_dino_panel_has_stamina(bool has_stamina) { g_dino_panel_has_stamina.store(has_stamina); }

}  // namespace thevorn_overlay_lib::commands
