#pragma once
// The coin side of the platform fake: leaderboards, bounties, personal quests, boosts and ranks,
// clan gifts, coin transfers between pack friends and player profiles, all over one coin ledger
// that the balance reads. Every paying call is idempotent by its request id: a repeat gets the
// first answer and moves no coins. Not thread-safe on its own; the platform fake calls it under
// its lock.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {

struct LedgerEntry {
    std::string steam_id;
    std::int64_t amount = 0;  // negative for a debit
    std::string reason;       // "bounty", "contribution", "powerup", "transfer", "refund", "quest"
    std::string request_id;   // empty for credits without one
};

struct EconomyAnswer {
    int status = 200;
    nlohmann::ordered_json body;
    bool ledger_changed = false;  // coins moved while answering
};

class CoinEconomyFake {
public:
    CoinEconomyFake();

    static bool serves(const std::string& path);
    // `query` holds the decoded query parameters; `body` is null when the request had none or
    // it was not JSON.
    EconomyAnswer handle(const std::string& steam_id, const std::string& method, const std::string& path,
                         const std::map<std::string, std::string>& query, const nlohmann::json& body);

    std::int64_t balance(const std::string& steam_id) const;
    void set_balance(const std::string& steam_id, std::int64_t coins);
    // Moves coins for another part of the fake (a clan charge or payout); false, and nothing
    // moves, when a debit is larger than the balance.
    bool adjust(const std::string& steam_id, std::int64_t amount, const std::string& reason,
                const std::string& request_id = {});
    std::vector<LedgerEntry> ledger() const { return ledger_; }
    nlohmann::ordered_json ledger_json() const;

private:
    struct Bounty {
        std::string id;
        std::string target_steam_id;
        std::string target_name;
        std::string species;
        double growth = 1.0;
        std::int64_t pot = 0;
        bool online = true;
    };
    struct Quest {
        std::string id;
        std::string name;
        std::string description;
        std::int64_t target = 1;
        std::int64_t xp = 0;
        std::int64_t coins = 0;
        int window_days = 1;
        bool completes_on_accept = false;
        bool accepted = false;
        bool completed = false;
        bool claimed = false;
        std::int64_t progress = 0;
        int serial = 0;
    };
    struct Transfer {
        std::string id;
        std::string sender;
        std::string other_name;
        std::string other_alias;
        std::string direction;
        std::int64_t amount = 0;
        std::string status;
        bool can_cancel = false;
    };
    struct Remembered {
        std::string fingerprint;  // method, path and body of the first call
        EconomyAnswer answer;
    };

    EconomyAnswer ranking(const std::map<std::string, std::string>& query);
    EconomyAnswer bounties();
    EconomyAnswer create_bounty(const std::string& who, const nlohmann::json& body);
    EconomyAnswer contribute(const std::string& who, const std::string& bounty_id, const nlohmann::json& body);
    EconomyAnswer quests() const;
    EconomyAnswer quest_action(const std::string& who, const std::string& quest_id, const std::string& action);
    EconomyAnswer powerups(const std::string& who) const;
    EconomyAnswer buy(const std::string& who, const std::string& product_id, const nlohmann::json& body);
    EconomyAnswer clan_shop() const;
    EconomyAnswer redeem(const nlohmann::json& body);
    EconomyAnswer friends() const;
    EconomyAnswer transfers(const std::string& who) const;
    EconomyAnswer send(const std::string& who, const nlohmann::json& body);
    EconomyAnswer cancel(const std::string& who, const nlohmann::json& body);
    EconomyAnswer profile(const std::map<std::string, std::string>& query) const;

    // Runs `pay` once per request id; a repeat with the same call answers the first result.
    template <class Pay>
    EconomyAnswer once(const std::string& fingerprint, const nlohmann::json& body, Pay pay);
    void move(const std::string& steam_id, std::int64_t amount, const std::string& reason, const std::string& request_id);
    nlohmann::ordered_json transfer_json(const Transfer& t) const;

    std::map<std::string, std::int64_t> balances_;
    std::vector<LedgerEntry> ledger_;
    std::map<std::string, Remembered> by_request_id_;
    std::vector<Bounty> bounties_;
    std::vector<Quest> quests_;
    std::map<std::string, int> bars_;  // boost product -> bar value 0..100
    std::string tier_;
    std::vector<nlohmann::ordered_json> purchases_;
    std::vector<nlohmann::ordered_json> gifts_;
    std::vector<Transfer> transfers_;
    int avatars_pending_ = 2;
    int serial_ = 0;
};

}  // namespace thevorn_fakes
