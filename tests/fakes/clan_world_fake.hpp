#pragma once
// The clan side of the platform fake: a directory of clans, one clan with members in every role,
// its bank, missions, shop, skins, map visibility and history, and the rules of who may do what.
// Every rule is held here, whatever the page shows: a forged call from a member without the role
// is refused with LEADER_REQUIRED, MANAGER_REQUIRED or FORBIDDEN and a `detail` text. Coins of the
// signed-in users move through the coin ledger. Not thread-safe on its own; the platform fake
// calls it under its lock.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "coin_economy_fake.hpp"

namespace thevorn_fakes {

struct ClanAnswer {
    int status = 200;
    nlohmann::ordered_json body;
    bool coins_moved = false;  // a balance or the bank changed while answering
};

class ClanWorldFake {
public:
    ClanWorldFake();

    static bool serves(const std::string& path);
    ClanAnswer handle(CoinEconomyFake& coins, const std::string& steam_id, const std::string& name,
                      const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& query, const nlohmann::json& body);

    // Puts `steam_id` into the home clan with `role` ("leader", "officer", "member"), or out of
    // every clan with "none"; another member leads when the user does not.
    void set_role(const std::string& steam_id, const std::string& name, const std::string& role);
    std::int64_t bank() const;
    std::string role_of(const std::string& steam_id) const;
    std::size_t purchases() const { return purchases_.size(); }

    struct Member {
        std::string steam_id;
        std::string name;
        std::string role;
        std::string custom_rank;
        std::string class_name;
        bool online = false;
        std::int64_t xp_earned = 0;
        std::int64_t kills = 0;
        std::int64_t deaths = 0;
        std::int64_t play_sec = 0;
        std::int64_t deposited = 0;
        bool visible = true;
    };
    struct Clan {
        std::string id;
        std::string tag;
        std::string name;
        std::string color;
        std::string icon;
        std::string join_mode;
        std::string description;
        int level = 1;
        std::int64_t bank = 0;
        std::int64_t xp = 0;
        std::int64_t kills = 0;
        std::int64_t deaths = 0;
        std::int64_t play_sec = 0;
        std::vector<Member> members;
        std::vector<std::pair<std::string, std::string>> ranks;  // id, name
        std::map<std::string, std::string> rank_names;
        std::vector<nlohmann::ordered_json> log;  // newest first
        std::vector<Member> pending;              // role "request" or "invite"
        std::string motd;
        std::string motd_by;
        std::string skin;
    };

private:
    Clan* clan_by_id(const std::string& id);
    Clan* clan_of(const std::string& steam_id);
    Member* member_of(Clan& clan, const std::string& steam_id);
    nlohmann::ordered_json summary(const Clan& clan, bool mine) const;
    nlohmann::ordered_json directory(const std::string& steam_id, const std::string& search) const;
    nlohmann::ordered_json detail(const Clan& clan, const std::string& steam_id) const;
    nlohmann::ordered_json missions(const Clan* clan) const;
    void note(Clan& clan, const std::string& type, const std::string& name, std::int64_t amount,
              nlohmann::ordered_json data = nlohmann::ordered_json::object());

    std::vector<Clan> clans_;
    std::set<std::string> claimed_;  // "scope:mission"
    std::map<std::string, ClanAnswer> purchases_;  // by request id
    std::vector<nlohmann::ordered_json> visibility_log_;
    int serial_ = 0;
};

}  // namespace thevorn_fakes
