#pragma once
// Process-wide values the overlay windows share with the pages: single atomics, no lock, live
// for the whole process and never saved. The window code writes the first two; the pages set
// the voice rows.
#include <cstdint>

namespace thevorn_overlay_lib::commands {

inline constexpr std::uint64_t kMaxMinimapVoiceRows = 6;

// Whether the minimap is shown expanded (a centred square).
bool minimap_expanded();
void set_minimap_expanded(bool expanded);
// Flips the value and answers the new one.
bool toggle_minimap_expanded();
// Stores `expanded` and answers the value it replaced, in one step.
bool exchange_minimap_expanded(bool expanded);

// Whether the war panel sits along the left edge of the game's client area.
bool clock_side_left();
void set_clock_side_left(bool left);
bool exchange_clock_side_left(bool left);

// Whether the HUD and war panel take the cursor so the user can arrange them.
bool hud_edit_mode();
void set_hud_edit_mode(bool on);

// Speaker rows the minimap shows under the map, 0 to 6.
std::uint64_t minimap_voice_rows();
// Stores min(rows, 6).
void set_minimap_voice_rows(std::uint64_t rows);
// Extra minimap height for the rows: rows * 22 + 4 logical pixels, 0 without rows.
std::uint32_t minimap_voice_rows_extra_height(std::uint64_t rows);

// The dinosaur panel the minimap sizes itself for, written by whoever publishes a dinosaur
// update: the quest kinds still missing (-1 while the player has no prime status; then the
// minimap reserves no quest area) and whether the panel carries its stamina row.
std::int64_t pending_quest_kind_count();
void set_pending_quest_kind_count(std::int64_t count);
bool dino_panel_has_stamina();
void set_dino_panel_has_stamina(bool has_stamina);

}  // namespace thevorn_overlay_lib::commands
