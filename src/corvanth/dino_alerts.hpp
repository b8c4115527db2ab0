#pragma once
// The local alerts derived from the player's live dinosaur (growth milestones, prime
// requirements) and the notices of the activity feed that the program itself makes. Each notice
// carries a process-wide id from one atomic sequence.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "corvanth/platform_records.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr std::uint64_t kFirstFeedEventId = 1000000000;

// Hands out notice ids, shared by alerts and test notices.
class FeedIdSequence {
public:
    std::uint64_t next() { return next_.fetch_add(1); }

private:
    std::atomic<std::uint64_t> next_{kFirstFeedEventId};
};
FeedIdSequence& feed_id_sequence();

// {"category": "dino", "icon", "id", "severity", "text", "ts"} (keys sorted).
base::Json make_feed_event(std::uint64_t id, std::uint64_t ts_ms, const std::string& severity, const std::string& icon,
                           const std::string& text);
// The eight demonstration notices, ids consecutive from `first_id`, all with `ts_ms`.
std::vector<base::Json> make_test_feed_events(FeedIdSequence& ids, std::uint64_t ts_ms);

// Which of the ten prime conditions "primeData" marks met: "cond1" .. "cond10" true; anything
// else (missing, not a boolean, not an object) counts as not met.
std::array<bool, 10> prime_conditions_met(const base::Json& prime_data);

struct DinoAlert {
    std::string severity;
    std::string icon;
    std::string text;
    bool operator==(const DinoAlert&) const = default;
};

// What the alerts remember of the dinosaur they refer to; one lock around each evaluation.
class DinoAlertState {
public:
    // The alerts one merged answer raises, in order: 45 %, 70 %, 87 %, prime conditions, all
    // prime. Milestones are used up whether or not the notices are shown.
    std::vector<DinoAlert> evaluate(const LiveDinoPayload& payload);
    // Forgets the dinosaur (another account's must not carry over).
    void reset();

private:
    std::mutex mutex_;
    bool initialised_ = false;
    std::optional<std::string> species_;
    double last_growth_ = 0.0;
    std::optional<std::array<bool, 10>> previous_conditions_;
    bool fired45_ = false;
    bool fired70_ = false;
    bool fired87_ = false;
    bool all_prime_fired_ = false;
    bool seen_in_game_ = false;
};

}  // namespace thevorn_overlay_lib::corvanth
