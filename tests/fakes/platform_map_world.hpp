#pragma once
// The platform fake's live map data, driven by the clock: chaos portals, pack friends, clan
// members, live AI creatures walking near the demo walk, bounty targets, clan territories with
// their rules, and the clan's territory war with phases cycling and one zone under attack.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {

// Every map path the world answers.
bool is_map_world_path(const std::string& path);

// The answer for `path` at `elapsed` since the fake started (`now_ms`: the wall clock in ms since
// 1970, for the platform's own timestamps). `disabled`: the feeds answer as a platform that has
// switched them off (territories and war disabled, AI stale, no portals or bounties).
nlohmann::ordered_json map_world_answer(const std::string& path, std::chrono::milliseconds elapsed, long long now_ms,
                                        bool disabled);

}  // namespace thevorn_fakes
