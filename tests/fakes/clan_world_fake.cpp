/*
 * Answers the clan routes of the web API from memory, keeping the rules on roles, prices and
 * membership that a client has to cope with. handle() cuts the prefix off the path, looks up the
 * caller's clan and role, and tries the routes from top to bottom: first those open to players
 * without a clan, then, past one check, those for members. Changes are made in place in clans_,
 * and many leave a log entry through note(). Read answers are built anew on each call. A player's
 * own coins live in CoinEconomyFake, while clan banks live here.
 */
#include "clan_world_fake.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

constexpr const char* kPrefix = "/api/me/clans";
// Each of these prices is both shown to the client and charged, so one constant keeps the two
// equal. The customize prices are plain numbers instead, written once in directory() and once in
// the /customize route, and have to be changed together.
constexpr std::int64_t kCreatePrice = 5000;
constexpr std::int64_t kLevelUpCost = 25000;
constexpr std::int64_t kSkinChangePrice = 20000;
constexpr std::int64_t kRankPrice = 20000;

// moved marks an answer after which a player's coins or a clan bank have changed; plain reads and
// refusals leave it false.
ClanAnswer ok(Ordered body = Ordered{{"ok", true}}, bool moved = false) { return {200, std::move(body), moved}; }

// A null detail leaves the key out of the body instead of sending a JSON null.
ClanAnswer refuse(int status, const char* code, const char* detail) {
    Ordered body{{"error", code}};
    if (detail != nullptr) body["detail"] = detail;
    return {status, std::move(body), false};
}

ClanAnswer leader_required() { return refuse(403, "LEADER_REQUIRED", "only the leader can do that"); }
ClanAnswer manager_required() { return refuse(403, "MANAGER_REQUIRED", "leader or officer only"); }
ClanAnswer not_in_clan() { return refuse(409, "NOT_IN_CLAN", "you are not in a clan"); }

// A missing key, a body that is no object and a value of another type all read as an empty string,
// so routes test for empty() to find a missing field. The contains() check has to come first,
// because operator[] on a const json must not be given an absent key.
std::string text_of(const nlohmann::json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

// Returns 0 for anything that is not a whole JSON number, 5.0 included. The bank route refuses
// amounts below 1 and so catches these cases too.
std::int64_t number_of(const nlohmann::json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer()) return 0;
    return body[key].get<std::int64_t>();
}

// Absent reads as false, so a /requests call without accept declines, and a visibility change
// without enabled switches off.
bool bool_of(const nlohmann::json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_boolean() && body[key].get<bool>();
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for UTF-8 bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool manager(const std::string& role) { return role == "leader" || role == "officer"; }

// Derives a member's figures from the kills, so the same input gives the same record. With 410
// kills: 137 deaths, 16400 xp, 738000 seconds played, and online because 410 is even. It also
// builds records for real callers and for pending entries, whose role is then "request" or
// "invite".
ClanWorldFake::Member npc(const char* steam_id, const char* name, const char* role, std::int64_t kills, std::int64_t deposited) {
    ClanWorldFake::Member m;
    m.steam_id = steam_id;
    m.name = name;
    m.role = role;
    m.kills = kills;
    m.deaths = kills / 3 + 1;
    m.xp_earned = kills * 40;
    m.play_sec = kills * 1800;
    m.deposited = deposited;
    m.online = kills % 2 == 0;
    m.class_name = "BP_Allosaurus_C";
    return m;
}

}  // namespace

// Fills the world with eight clans of three members each, then gives the first one, the home clan,
// the extra data the screens need. The arrays are read with one index, so names, tags and colours
// must stay equally long.
ClanWorldFake::ClanWorldFake() {
    static const std::array<const char*, 8> names = {"Ostrel Wardens", "Garras del Norte", "Colmillo Rojo", "Manada Gris",
                                                     "Sombras del Pantano", "Reyes de Highland", "Lluvia de Ceniza", "Cresta Alta"};
    static const std::array<const char*, 8> tags = {"OW", "GN", "CR", "MG", "SP", "RH", "LC", "CA"};
    static const std::array<const char*, 8> colours = {"#ff7200", "#e84d4d", "#f7d90f", "#4caf50", "#14a89a", "#3d6ae8", "#8e4fc9", "#e9408a"};
    static const std::array<const char*, 3> modes = {"open", "apply", "invite"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        Clan c;
        c.id = "c" + std::to_string(i + 1);
        c.tag = tags[i];
        c.name = names[i];
        c.color = colours[i];
        c.icon = i % 2 == 0 ? "shield" : "skull";
        // Cycles through the modes: c1 is open, c2 takes requests, c3 is by invitation, c4 is open
        // again. That gives /join a target for each of its outcomes.
        c.join_mode = modes[i % 3];
        c.level = static_cast<int>(8 - i);
        c.bank = 4000 + static_cast<std::int64_t>(i) * 900;
        c.xp = 2000;
        c.kills = 1200 - static_cast<std::int64_t>(i) * 90;
        c.deaths = 300 + static_cast<std::int64_t>(i) * 20;
        c.play_sec = 3600 * (900 - static_cast<std::int64_t>(i) * 60);
        c.rank_names = {{"leader", "Leader"}, {"officer", "Officer"}, {"member", "Member"}};
        // Thirteen digits, the clan index, two zeros and a last digit per member give ids of 17
        // digits that differ across all clans, for example 76561199000002001 for the leader of c3.
        const std::string base = "7656119900000" + std::to_string(i) + "00";
        c.members.push_back(npc((base + "1").c_str(), i == 0 ? "Brasa" : "Jefa", "leader", 410, 42000));
        c.members.push_back(npc((base + "2").c_str(), i == 0 ? "Luma" : "Segunda", "officer", 190, 12000));
        c.members.push_back(npc((base + "3").c_str(), i == 0 ? "Kesh" : "Tercero", "member", 120, 0));
        clans_.push_back(std::move(c));
    }
    // Taken after the loop, because adding clans could move the elements and leave the reference
    // dangling.
    Clan& home = clans_.front();
    home.description = "Guardianes de la costa de Ostrel.";
    // Bank and xp are enough for exactly one level-up: 58200 less 25000 leaves 33200, but the xp
    // goes back to 0 and a second try is refused.
    home.bank = 58200;
    home.xp = 7400;
    home.motd = "Guerra por Highland el sábado a las 21:00.";
    home.motd_by = "Brasa";
    home.ranks = {{"r1", "Centinela"}};
    Member tessa = npc("76561199000000201", "Tessa", "request", 10, 0);
    home.pending.push_back(tessa);
    // note() puts new entries in front, so the deposit ends up above the join.
    note(home, "join", "Kesh", 0);
    note(home, "deposit", "Luma", 5000);
    // The demo user leads the home clan.
    set_role("76561198000000001", "Ostrel Rider", "leader");
}

// The slash in the prefix test keeps out paths that merely begin with the same letters. handle()
// relies on this check having passed when it cuts the prefix off.
bool ClanWorldFake::serves(const std::string& path) {
    if (path == "/api/me/clans/shop/redeem") return false;  // the coin side keeps the saved gifts
    return path == kPrefix || path.starts_with(std::string(kPrefix) + "/");
}

// The pointer leads into clans_ and holds until a clan is added or removed; nullptr means no such
// id.
ClanWorldFake::Clan* ClanWorldFake::clan_by_id(const std::string& id) {
    for (auto& c : clans_) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Looks at members, not at pending entries, so a player with an open request still counts as being
// without a clan.
ClanWorldFake::Clan* ClanWorldFake::clan_of(const std::string& steam_id) {
    for (auto& c : clans_) {
        if (member_of(c, steam_id) != nullptr) return &c;
    }
    return nullptr;
}

ClanWorldFake::Member* ClanWorldFake::member_of(Clan& clan, const std::string& steam_id) {
    for (auto& m : clan.members) {
        // An empty id matches nobody, so a request without steamId ends as "not a member" in the
        // routes that look a target up this way.
        if (!steam_id.empty() && m.steam_id == steam_id) return &m;
    }
    return nullptr;
}

void ClanWorldFake::set_role(const std::string& steam_id, const std::string& name, const std::string& role) {
    // Removal comes first and covers all clans, so repeated calls do not list the player twice,
    // and "none" needs nothing more than this.
    for (auto& c : clans_) std::erase_if(c.members, [&](const Member& m) { return m.steam_id == steam_id; });
    Clan& home = clans_.front();
    if (role == "none") return;
    if (role == "leader") {
        for (auto& m : home.members) {
            if (m.role == "leader") m.role = "officer";
        }
    } else if (std::none_of(home.members.begin(), home.members.end(), [](const Member& m) { return m.role == "leader"; })) {
        // Runs when the player being changed was the leader. If the demo user goes from leader to
        // member, the removal leaves the clan without one, and Brasa, now at the front, gets the
        // role back.
        home.members.front().role = "leader";
    }
    // Each call starts the player afresh with 240 kills and 20000 deposited; earlier figures and a
    // custom rank are lost.
    Member me = npc(steam_id.c_str(), name.c_str(), role.c_str(), 240, 20000);
    home.members.insert(home.members.begin(), me);
}

// Reads the front clan, which is the home clan until that one is disbanded.
std::int64_t ClanWorldFake::bank() const { return clans_.front().bank; }

// Answers "none" for a player in no clan, the same word set_role() takes.
std::string ClanWorldFake::role_of(const std::string& steam_id) const {
    for (const auto& c : clans_) {
        for (const auto& m : c.members) {
            if (m.steam_id == steam_id) return m.role;
        }
    }
    return "none";
}

// Newest entries come first. The id uses serial_, which invitations, ranks and shop orders also
// count up, so log ids rise but have gaps. The fixed time keeps answers repeatable.
void ClanWorldFake::note(Clan& clan, const std::string& type, const std::string& name, std::int64_t amount, Ordered data) {
    clan.log.insert(clan.log.begin(), Ordered{{"id", "l" + std::to_string(++serial_)},
                                              {"createdAt", "2026-12-17T10:00:00Z"},
                                              {"type", type},
                                              {"name", name},
                                              {"amount", amount},
                                              {"data", std::move(data)}});
    // Cuts at the back, where the oldest entries are.
    if (clan.log.size() > 150) clan.log.resize(150);
}

Ordered ClanWorldFake::summary(const Clan& c, bool mine) const {
    // Level 8 gives 24 slots. directory() uses the same formula for its level table, so both must
    // change together.
    const auto slots = 8 + 2 * c.level;
    Ordered s{{"id", c.id},           {"tag", c.tag},         {"name", c.name},       {"color", c.color},
              {"icon", c.icon},       {"logoUrl", nullptr},   {"level", c.level},     {"members", c.members.size()},
              {"slots", slots},       {"online", 1},          {"kills", c.kills},     {"deaths", c.deaths},
              {"playSec", c.play_sec}, {"joinMode", c.join_mode}};
    if (mine) {
        s["xp"] = c.xp;
        // The same 7400 is tested by the /level-up route; the number shown and the number required
        // have to agree.
        s["xpNeeded"] = 7400;
    }
    return s;
}

// The caller's clan is looked up separately from the filtered list, so a search that leaves it out
// does not empty the "mine" part. The loop is written out because clan_of() is not const.
Ordered ClanWorldFake::directory(const std::string& steam_id, const std::string& search) const {
    Ordered list = Ordered::array();
    const Clan* own = nullptr;
    std::string role;
    for (const auto& c : clans_) {
        for (const auto& m : c.members) {
            if (m.steam_id == steam_id) {
                own = &c;
                role = m.role;
            }
        }
    }
    for (const auto& c : clans_) {
        // Matches part of the clan name without regard to ASCII case; tags are not searched.
        if (!search.empty() && lower(c.name).find(lower(search)) == std::string::npos) continue;
        list.push_back(summary(c, &c == own));
    }
    Ordered pending = Ordered::array();
    // Leaders and officers see who is waiting; for anyone else the list is empty rather than
    // missing. The entry's role is sent as its kind.
    if (own != nullptr && manager(role)) {
        for (const auto& p : own->pending) pending.push_back(Ordered{{"steamId", p.steam_id}, {"name", p.name}, {"kind", p.role}});
    }
    Ordered config{{"createPrice", kCreatePrice},
                   {"nameMax", 24},
                   {"tagMax", 5},
                   {"levels", Ordered::array()},
                   {"customization", {{"prices", {{"logo", 10000}, {"name", 15000}, {"tag", 10000}, {"color", 5000}, {"rank", kRankPrice}}}, {"maxRanks", 10}}},
                   {"clanShopEnabled", true},
                   {"clanSkins", {{"enabled", true}}},
                   {"clanBankWithdrawalsEnabled", true}};
    for (int level = 1; level <= 10; ++level) config["levels"].push_back(Ordered{{"level", level}, {"slots", 8 + 2 * level}});
    // An empty Ordered is a JSON null, so a player without a clan gets null for role and clan
    // while the keys stay present.
    return Ordered{{"config", config},
                   {"clans", list},
                   {"territories", Ordered{{"enabled", false}, {"territories", Ordered::array()}}},
                   {"mine", {{"role", own != nullptr ? Ordered(role) : Ordered()},
                             {"clan", own != nullptr ? summary(*own, true) : Ordered()},
                             {"invites", Ordered::array()},
                             {"requests", Ordered::array()},
                             {"pending", pending},
                             {"allyIds", Ordered::array({"c5"})}}}};
}

Ordered ClanWorldFake::detail(const Clan& c, const std::string& steam_id) const {
    std::string viewer;
    for (const auto& m : c.members) {
        if (m.steam_id == steam_id) viewer = m.role;
    }
    // Passes true so that xp is included for any viewer, unlike in the directory, where it is
    // limited to the caller's clan.
    Ordered record = summary(c, true);
    record["description"] = c.description;
    record["maxLevel"] = 10;
    record["bank"] = c.bank;
    record["levelUpCost"] = kLevelUpCost;
    record["aiKills"] = 300;
    record["createdAt"] = "2026-09-12T18:00:00Z";
    record["territories"] = c.id == "c1" ? Ordered::array({Ordered{{"id", "t1"}}}) : Ordered::array();
    record["territoryStats"] = Ordered{{"zoneSec", 400000}, {"capturesAll", 4}};
    Ordered members = Ordered::array();
    for (const auto& m : c.members) {
        // A member without a custom rank is sent as null, not as an empty string.
        members.push_back(Ordered{{"steamId", m.steam_id}, {"name", m.name}, {"role", m.role}, {"customRank", m.custom_rank.empty() ? Ordered() : Ordered(m.custom_rank)},
                                  {"online", m.online}, {"className", m.class_name}, {"xpEarned", m.xp_earned}, {"kills", m.kills},
                                  {"deaths", m.deaths}, {"playSec", m.play_sec}, {"deposited", m.deposited}});
    }
    record["memberList"] = members;
    Ordered ranks = Ordered::array();
    for (const auto& [id, name] : c.ranks) ranks.push_back(Ordered{{"id", id}, {"name", name}});
    record["customRanks"] = ranks;
    record["rankNames"] = Ordered(c.rank_names);
    record["log"] = Ordered(c.log);
    // viewerRole is null for an outsider, which tells the client that the page shows somebody
    // else's clan.
    return Ordered{{"viewerRole", viewer.empty() ? Ordered() : Ordered(viewer)},
                   {"selfSteamId", steam_id},
                   {"motd", c.motd.empty() ? Ordered() : Ordered{{"text", c.motd}, {"by", c.motd_by}, {"at", "2026-12-17T09:00:00Z"}}},
                   {"motdMax", 240},
                   {"clan", record}};
}

// The progress values are fixed; what changes is whether a reward has been paid. claimed_ holds
// keys such as "day:d1", built the same way by the claim route.
Ordered ClanWorldFake::missions(const Clan* clan) const {
    const auto mission = [&](const char* scope, const char* id, const char* title, int value, int target, std::int64_t coins, std::int64_t xp) {
        const bool done = value >= target;
        const bool paid = claimed_.count(std::string(scope) + ":" + id) != 0;
        // With 12 of 10 the mission d1 is done, so its reward reads "claimable" and after the
        // claim "paid". d2 has 2 of 6 and reads "none".
        return Ordered{{"id", id}, {"title", title}, {"desc", "Entre todos los miembros del clan."}, {"metric", "kills"},
                       {"value", value}, {"target", target}, {"points", 40}, {"done", done},
                       {"reward", done ? (paid ? "paid" : "claimable") : "none"},
                       {"rewards", Ordered::array({Ordered{{"kind", "coins"}, {"amount", coins}, {"paid", paid}}, Ordered{{"kind", "xp"}, {"amount", xp}, {"paid", paid}}})}};
    };
    const long long day_end = 1766102400000LL;  // a fixed end keeps the answer stable
    Ordered ranking = Ordered::array();
    for (std::size_t i = 0; i < clans_.size(); ++i) {
        // Ranks follow the order of clans_, not a sort: points fall by 70 per place, 900 then 830
        // and so on.
        ranking.push_back(Ordered{{"rank", i + 1}, {"clan", summary(clans_[i], false)}, {"dailyDone", 8 - i}, {"monthlyDone", 2}, {"points", 900 - 70 * i}});
    }
    (void)clan;
    return Ordered{{"day", {{"missions", Ordered::array({mission("day", "d1", "Cazar 10 presas", 12, 10, 1500, 300), mission("day", "d2", "Jugar 6 horas", 2, 6, 800, 200)})},
                            {"completed", 1}, {"points", 40}, {"coinsPaid", 0}, {"xpPaid", 0}, {"coinsClaimable", 1500}, {"xpClaimable", 300}, {"endsAt", day_end}}},
                   {"month", {{"missions", Ordered::array({mission("month", "m1", "Capturar 3 territorios", 1, 3, 10000, 3000)})},
                              {"completed", 0}, {"points", 0}, {"endsAt", day_end + 14LL * 86400000}}},
                   {"backlog", {{"items", Ordered::array()}, {"coins", 0}, {"xp", 0}}},
                   {"myRank", {{"points", 480}}},
                   {"ranking", ranking}};
}

// Route order matters, because the clan page pattern matches any single path segment. Refusals
// come before changes, so a refused call leaves coins, bank and members as they were.
ClanAnswer ClanWorldFake::handle(CoinEconomyFake& coins, const std::string& steam_id, const std::string& name,
                                 const std::string& method, const std::string& path,
                                 const std::map<std::string, std::string>& query, const nlohmann::json& body) {
    const std::string sub = path.substr(std::string(kPrefix).size());
    const bool get = method == "GET";
    const bool post = method == "POST";
    // own and me point into clans_ and its members, so they must not be used after a clan or
    // member has been added or erased. Without a clan, role is empty and matches no permission
    // test.
    Clan* own = clan_of(steam_id);
    Member* me = own != nullptr ? member_of(*own, steam_id) : nullptr;
    const std::string role = me != nullptr ? me->role : std::string();

    if (sub.empty() && get) {
        const auto it = query.find("search");
        return ok(directory(steam_id, it == query.end() ? std::string() : it->second));
    }
    // Has to stand above the clan page route, which would take "missions" for an unknown clan id
    // and answer 404. The same holds for /territory-history.
    if (sub == "/missions" && get) return ok(missions(own));
    if (sub == "/territory-history" && get) {
        return ok(Ordered{{"holding", Ordered::array({Ordered{{"territoryId", "t1"}, {"since", 1765900000000LL}}})},
                          {"events", Ordered::array({Ordered{{"kind", "captured"}, {"clan", {{"name", "Ostrel Wardens"}}}, {"territory", {{"name", "Highland"}}}, {"at", 1765900000000LL}}})}});
    }
    if (sub == "" && post) {
        if (own != nullptr) return refuse(409, "ALREADY_IN_CLAN", "already in a clan");
        const std::string clan_name = text_of(body, "name");
        const std::string tag = text_of(body, "tag");
        if (clan_name.empty()) return refuse(400, "INVALID_NAME", nullptr);
        if (tag.empty()) return refuse(400, "INVALID_TAG", nullptr);
        for (const auto& c : clans_) {
            // Name and tag must each be unique without regard to ASCII case, so "ow" clashes with
            // OW.
            if (lower(c.name) == lower(clan_name) || lower(c.tag) == lower(tag)) return refuse(409, "CLAN_TAKEN", "name already taken");
        }
        // The last check, because adjust() takes the coins when it succeeds. After it nothing may
        // refuse, or the player would pay for no clan.
        if (!coins.adjust(steam_id, -kCreatePrice, "clan-found")) return refuse(402, "INSUFFICIENT_FUNDS", nullptr);
        Clan c;
        c.id = "c" + std::to_string(clans_.size() + 1);
        c.name = clan_name;
        c.tag = tag;
        c.color = text_of(body, "color");
        c.icon = text_of(body, "icon");
        c.join_mode = text_of(body, "joinMode");
        c.description = text_of(body, "description");
        c.rank_names = {{"leader", "Leader"}, {"officer", "Officer"}, {"member", "Member"}};
        c.members.push_back(npc(steam_id.c_str(), name.c_str(), "leader", 0, 0));
        note(c, "created", name, 0);
        clans_.push_back(std::move(c));
        // The id is read back from clans_, since c has been moved from.
        return ok(Ordered{{"ok", true}, {"clan", {{"id", clans_.back().id}}}}, true);
    }
    // A clan page: any clan may be read.
    if (get && sub.size() > 1 && sub.find('/', 1) == std::string::npos) {
        const std::string id = sub.substr(1);
        if (Clan* c = clan_by_id(id)) {
            if (id != "shop" && id != "skins" && id != "missions" && id != "map-visibility") return ok(detail(*c, steam_id));
        } else if (id != "shop" && id != "skins" && id != "map-visibility") {
            return refuse(404, "NOT_FOUND", "clan not found");
        }
    }
    if (sub == "/join" && post) {
        if (own != nullptr) return refuse(409, "ALREADY_IN_CLAN", "already in a clan");
        Clan* c = clan_by_id(text_of(body, "clanId"));
        if (c == nullptr) return refuse(404, "NOT_FOUND", "clan not found");
        if (c->join_mode == "invite") return refuse(403, "FORBIDDEN", "invite only");
        // An open clan takes the player at once; one that takes applications stores a "request",
        // which /requests looks for later. Both answer ok, so the client has to read the directory
        // to tell them apart.
        Member m = npc(steam_id.c_str(), name.c_str(), c->join_mode == "open" ? "member" : "request", 0, 0);
        if (c->join_mode == "open") c->members.push_back(m);
        else c->pending.push_back(m);
        return ok();
    }
    // From here on the caller has a clan and a member record, so the routes below use clan, me and
    // role without further checks.
    if (own == nullptr || me == nullptr) return not_in_clan();
    Clan& clan = *own;

    if (sub.empty() && method == "DELETE") {
        if (role == "leader") return refuse(409, "FORBIDDEN", "hand over leadership first");
        // This ends the life of the record behind me; the log entry therefore uses the name passed
        // in.
        std::erase_if(clan.members, [&](const Member& m) { return m.steam_id == steam_id; });
        note(clan, "leave", name, 0);
        return ok();
    }
    if (sub == "/disband" && post) {
        if (role != "leader") return leader_required();
        // Finds the clan by address. Afterwards clan, own and me no longer refer to it, so no log
        // entry is written and nothing more is read.
        clans_.erase(std::find_if(clans_.begin(), clans_.end(), [&](const Clan& c) { return &c == &clan; }));
        return ok();
    }
    if (sub == "/level-up" && post) {
        if (!manager(role)) return manager_required();
        // Xp is tested before the bank, so a clan short of both hears LOCKED. On success the xp
        // starts again at 0; a surplus is not carried over.
        if (clan.xp < 7400) return refuse(409, "LOCKED", "clan needs more xp");
        if (clan.bank < kLevelUpCost) return refuse(409, "INSUFFICIENT_CLAN_FUNDS", "bank doesn't have enough");
        clan.bank -= kLevelUpCost;
        clan.level += 1;
        clan.xp = 0;
        note(clan, "level", name, 0, Ordered{{"level", clan.level}});
        return ok(Ordered{{"ok", true}}, true);
    }
    if (sub == "/members" && post) {
        const std::string target_id = text_of(body, "steamId");
        const std::string to = text_of(body, "role");
        Member* target = member_of(clan, target_id);
        if (!manager(role)) return manager_required();
        if (target == nullptr) return refuse(404, "NOT_A_MEMBER", "that player isn't in your clan");
        // Nobody can act on themselves or on the leader. This also means a leader cannot step down
        // except by naming a successor.
        if (target_id == steam_id || target->role == "leader") return refuse(403, "FORBIDDEN", "not allowed on that member");
        if (to == "kick") {
            // An officer can remove plain members, while the leader can remove officers too.
            if (role == "officer" && target->role != "member") return refuse(403, "FORBIDDEN", "officers can only kick members");
            // Copied first, because the erase destroys the record that target points to.
            const std::string gone = target->name;
            std::erase_if(clan.members, [&](const Member& m) { return m.steam_id == target_id; });
            note(clan, "kick", name, 0, Ordered{{"targetName", gone}});
            return ok();
        }
        if (role != "leader") return leader_required();
        if (to == "leader") {
            target->role = "leader";
            // Both roles change together, so the clan has one leader before and after.
            me->role = "officer";
        } else if (to == "officer" || to == "member") {
            target->role = to;
        } else {
            return refuse(400, "INVALID_ROLE", nullptr);
        }
        note(clan, "role", name, 0, Ordered{{"targetName", target->name}});
        return ok();
    }
    if (sub == "/invites" && (post || method == "DELETE")) {
        if (!manager(role)) return manager_required();
        if (method == "DELETE") {
            const std::string who = text_of(body, "steamId");
            if (who.empty()) return refuse(400, "INVALID_TARGET", nullptr);
            // The role test spares a join request from the same player. An id with no invitation
            // still answers ok, so repeating the call does no harm.
            std::erase_if(clan.pending, [&](const Member& m) { return m.steam_id == who && m.role == "invite"; });
            return ok();
        }
        const std::string target = text_of(body, "target");
        if (target.empty()) return refuse(400, "INVALID_TARGET", nullptr);
        // The target text becomes the name, and the counter makes up an id, so inviting the same
        // name twice gives two entries that can be withdrawn one by one.
        Member invited = npc(("7656119900009" + std::to_string(++serial_)).c_str(), target.c_str(), "invite", 0, 0);
        clan.pending.push_back(invited);
        note(clan, "invite", name, 0, Ordered{{"targetName", target}});
        return ok();
    }
    if (sub == "/requests" && post) {
        if (!manager(role)) return manager_required();
        const std::string who = text_of(body, "steamId");
        const auto it = std::find_if(clan.pending.begin(), clan.pending.end(), [&](const Member& m) { return m.steam_id == who && m.role == "request"; });
        if (it == clan.pending.end()) return refuse(404, "NOT_FOUND", nullptr);
        // Copied before the erase, which would leave the iterator invalid.
        Member joined = *it;
        clan.pending.erase(it);
        // Declining drops the request without a log entry; accepting swaps the role "request" for
        // "member" before the player is listed.
        if (bool_of(body, "accept")) {
            joined.role = "member";
            clan.members.push_back(joined);
            note(clan, "join", joined.name, 0);
        }
        return ok();
    }
    if (sub == "/missions/claim" && post) {
        if (!manager(role)) return manager_required();
        const std::string key = text_of(body, "scope") + ":" + text_of(body, "missionId");
        // d1 is the one mission that missions() shows as done. If its values change there, this
        // test and the amounts below, 1500 coins and 300 xp, must follow.
        if (key != "day:d1") return refuse(409, "MISSION_NOT_COMPLETED", nullptr);
        // insert() reports false for a key already present, which stops a second payout. The set
        // is shared by all clans.
        if (!claimed_.insert(key).second) return refuse(409, "ALREADY_CLAIMED", nullptr);
        clan.bank += 1500;
        clan.xp += 300;
        note(clan, "admin", "", 1500, Ordered{{"field", "coins"}, {"by", "Misiones de clan | " + name + " | Cazar 10 presas"}});
        return ok(Ordered{{"ok", true}, {"rewards", Ordered::array({Ordered{{"kind", "coins"}, {"amount", 1500}}, Ordered{{"kind", "xp"}, {"amount", 300}}})}}, true);
    }
    if (sub == "/bank" && post) {
        const std::string action = text_of(body, "action");
        const std::int64_t amount = number_of(body, "amount");
        // Also catches a missing amount, which reads as 0, and a negative one, which would turn a
        // deposit into a withdrawal.
        if (amount < 1) return refuse(400, "INVALID_AMOUNT", nullptr);
        if (action == "deposit") {
            // The player's coins go first; if they do not suffice, the bank has not been touched.
            // Any member may deposit, but withdrawing takes a leader or officer.
            if (!coins.adjust(steam_id, -amount, "clan-deposit")) return refuse(402, "INSUFFICIENT_FUNDS", nullptr);
            clan.bank += amount;
            me->deposited += amount;
            note(clan, "deposit", name, amount);
            return ok(Ordered{{"ok", true}, {"bank", clan.bank}}, true);
        }
        if (action == "withdraw") {
            if (!manager(role)) return manager_required();
            // Keeps the bank from going below zero: with 58200 in it, a withdrawal of 60000 is
            // refused. A withdrawal does not lower the member's deposited total.
            if (clan.bank < amount) return refuse(409, "INSUFFICIENT_CLAN_FUNDS", "bank doesn't have that much");
            clan.bank -= amount;
            coins.adjust(steam_id, amount, "clan-withdraw");
            note(clan, "withdraw", name, amount);
            return ok(Ordered{{"ok", true}, {"bank", clan.bank}}, true);
        }
        return refuse(400, "INVALID_ACTION", nullptr);
    }
    if (sub == "/shop" && get) {
        Ordered products = Ordered::array({Ordered{{"id", "boost-growth"}, {"name", "Crecimiento x2 (24 h)"}, {"price", 12000}, {"available", true}},
                                           Ordered{{"id", "boost-food"}, {"name", "Barra de comida llena"}, {"price", 3000}, {"available", true}}});
        Ordered history = Ordered::array();
        for (const auto& [id, answer] : purchases_) {
            if (answer.status == 200) history.push_back(answer.body["order"]);
        }
        // Members below the leader get empty lists instead of a refusal, so their shop page still
        // loads.
        return ok(Ordered{{"products", role == "leader" ? products : Ordered::array()}, {"history", role == "leader" ? history : Ordered::array()}});
    }
    if (sub == "/shop/buy" && post) {
        if (role != "leader") return leader_required();
        const std::string request_id = text_of(body, "requestId");
        if (request_id.empty()) return refuse(400, "INVALID_REQUEST", nullptr);
        // A repeated requestId gets the stored answer with the same order id and no second charge.
        // The lookup stands before the product, recipient and bank checks, so a retry succeeds
        // even if the bank has since run low. Refusals are not stored, so the same id can be tried
        // again.
        if (const auto it = purchases_.find(request_id); it != purchases_.end()) return it->second;
        const std::string product = text_of(body, "productId");
        // The prices repeat those of the /shop list, and -1 marks an unknown product.
        const std::int64_t price = product == "boost-growth" ? 12000 : product == "boost-food" ? 3000 : -1;
        if (price < 0) return refuse(404, "PRODUCT_NOT_FOUND", nullptr);
        if (member_of(clan, text_of(body, "recipientId")) == nullptr) return refuse(404, "NOT_A_MEMBER", nullptr);
        if (clan.bank < price) return refuse(409, "INSUFFICIENT_CLAN_FUNDS", nullptr);
        clan.bank -= price;
        // Anything other than "instant", a missing value included, counts as saved.
        const std::string status = text_of(body, "delivery") == "instant" ? "used" : "saved";
        ClanAnswer answer = ok(Ordered{{"ok", true}, {"order", {{"id", "o-" + std::to_string(++serial_)}, {"name", product}, {"price", price}, {"status", status}}}}, true);
        purchases_[request_id] = answer;
        return answer;
    }
    if (sub == "/skins" && get) {
        Ordered preview{{"body", "#c84a10"}, {"markings", "#301000"}};
        // Once the clan has chosen s1 it reads as selected and no longer available, with the clan
        // itself as owner.
        return ok(Ordered{{"skins", Ordered::array({Ordered{{"id", "s1"}, {"label", "Brasa volcánica"}, {"available", clan.skin != "s1"}, {"selected", clan.skin == "s1"},
                                                            {"owner", clan.skin == "s1" ? Ordered{{"tag", clan.tag}, {"name", clan.name}} : Ordered()}, {"swatch", Ordered::array({"#c84a10", "#301000"})}, {"preview", preview}}})},
                          {"current", clan.skin.empty() ? Ordered() : Ordered(clan.skin)}, {"pending", nullptr}, {"changePrice", kSkinChangePrice}});
    }
    if (sub == "/skins/select" && post) {
        if (role != "leader") return leader_required();
        // The first skin is free and a later change costs 20000. This must be read before
        // clan.skin is overwritten, as it decides both the charge and the moved flag.
        const bool paid = !clan.skin.empty();
        if (paid && clan.bank < kSkinChangePrice) return refuse(409, "INSUFFICIENT_CLAN_FUNDS", nullptr);
        if (paid) clan.bank -= kSkinChangePrice;
        clan.skin = text_of(body, "skinId");
        return ok(Ordered{{"ok", true}}, paid);
    }
    if (sub == "/skins/apply" && post) {
        // Both outcomes are refusals with status 409; the code tells a clan without a skin from a
        // player who is not in the game.
        if (clan.skin.empty()) return refuse(409, "CLAN_SKIN_NOT_SELECTED", nullptr);
        return refuse(409, "CLAN_SKIN_PLAYER_NOT_LIVE", nullptr);
    }
    if (sub == "/customize" && post) {
        if (role != "leader") return leader_required();
        // Adds up the whole price before anything changes, so the request goes through entirely or
        // not at all. Name, tag and colour together cost 30000. A null logo costs nothing.
        std::int64_t cost = 0;
        if (body.contains("name")) cost += 15000;
        if (body.contains("tag")) cost += 10000;
        if (body.contains("color")) cost += 5000;
        if (body.contains("logo") && !body["logo"].is_null()) cost += 10000;
        if (clan.bank < cost) return refuse(409, "INSUFFICIENT_CLAN_FUNDS", nullptr);
        clan.bank -= cost;
        if (body.contains("name")) clan.name = text_of(body, "name");
        if (body.contains("tag")) clan.tag = text_of(body, "tag");
        if (body.contains("color")) clan.color = text_of(body, "color");
        return ok(Ordered{{"ok", true}, {"failed", Ordered::array()}}, cost > 0);
    }
    if (sub == "/ranks" && post) {
        if (role != "leader") return leader_required();
        const std::string action = text_of(body, "action");
        if (action == "create") {
            // The limit equals maxRanks in the directory's config.
            if (clan.ranks.size() >= 10) return refuse(409, "RANK_LIMIT", nullptr);
            if (clan.bank < kRankPrice) return refuse(409, "INSUFFICIENT_CLAN_FUNDS", nullptr);
            clan.bank -= kRankPrice;
            clan.ranks.emplace_back("r" + std::to_string(++serial_), text_of(body, "name"));
            return ok(Ordered{{"ok", true}}, true);
        }
        if (action == "delete") {
            std::erase_if(clan.ranks, [&](const auto& r) { return r.first == text_of(body, "rankId"); });
            return ok();
        }
        if (action == "assign") {
            Member* target = member_of(clan, text_of(body, "steamId"));
            if (target == nullptr) return refuse(404, "NOT_A_MEMBER", nullptr);
            // Cleared first, so an unknown or missing rankId takes the custom rank away. The
            // member stores the rank's name, not its id.
            target->custom_rank.clear();
            for (const auto& [id, rank] : clan.ranks) {
                if (id == text_of(body, "rankId")) target->custom_rank = rank;
            }
            return ok();
        }
        return refuse(400, "INVALID_ACTION", nullptr);
    }
    if (sub.empty() && method == "PATCH") {
        if (role != "leader") return leader_required();
        // Always overwritten, so a request without a description clears it. Icon and join mode
        // differ: empty or missing, they keep their old value.
        clan.description = text_of(body, "description");
        if (!text_of(body, "icon").empty()) clan.icon = text_of(body, "icon");
        if (!text_of(body, "joinMode").empty()) clan.join_mode = text_of(body, "joinMode");
        if (body.contains("rankNames") && body["rankNames"].is_object()) {
            for (const char* k : {"leader", "officer", "member"}) {
                const std::string v = text_of(body["rankNames"], k);
                // An empty name restores the default by capitalising the key: "officer" becomes O
                // plus "fficer". These are the same names the constructor sets.
                clan.rank_names[k] = v.empty() ? (std::string(1, static_cast<char>(std::toupper(k[0]))) + (k + 1)) : v;
            }
        }
        note(clan, "settings", name, 0);
        return ok();
    }
    if (sub == "/motd" && post) {
        if (!manager(role)) return manager_required();
        const std::string text = text_of(body, "text");
        // size() counts bytes and a UTF-8 character takes up to four, so 240 characters fit in 960
        // bytes in any script. An empty text is accepted and clears the message, which detail()
        // then sends as null.
        if (text.size() > 240 * 4) return refuse(400, "INVALID_MOTD", nullptr);
        clan.motd = text;
        clan.motd_by = name;
        return ok();
    }
    if (sub.starts_with("/map-visibility")) {
        const bool leader = role == "leader";
        if (sub == "/map-visibility" && get) {
            Ordered list = Ordered::array();
            for (const auto& m : clan.members) list.push_back(Ordered{{"steamId", m.steam_id}, {"name", m.name}, {"role", m.role}, {"enabled", m.visible}});
            // Every member may read the full list; canManage tells the client whether to offer the
            // switches for others.
            return ok(Ordered{{"enabled", me->visible}, {"canManage", leader}, {"members", list}});
        }
        // Puts the newest change in front, so page 1 of the history shows the latest. The caller
        // is recorded as the actor, also when changing another member.
        const auto record = [&](const std::string& target, const std::string& scope, bool enabled) {
            visibility_log_.insert(visibility_log_.begin(), Ordered{{"createdAt", "2026-12-17T10:00:00Z"}, {"actorSteamId", steam_id}, {"actorName", name},
                                                                    {"targetSteamId", target}, {"targetName", target}, {"scope", scope}, {"enabled", enabled}});
        };
        if (sub == "/map-visibility" && method == "PATCH") {
            me->visible = bool_of(body, "enabled");
            record(steam_id, "member", me->visible);
            return ok();
        }
        if (sub == "/map-visibility/member" && post) {
            if (!leader) return leader_required();
            Member* target = member_of(clan, text_of(body, "steamId"));
            if (target == nullptr) return refuse(404, "NOT_A_MEMBER", nullptr);
            target->visible = bool_of(body, "enabled");
            record(target->steam_id, "member", target->visible);
            return ok();
        }
        if (sub == "/map-visibility/all" && post) {
            if (!leader) return leader_required();
            for (auto& m : clan.members) m.visible = bool_of(body, "enabled");
            // One entry with an empty target stands for the whole clan, rather than one per
            // member.
            record("", "all", bool_of(body, "enabled"));
            return ok();
        }
        if (sub == "/map-visibility/history" && get) {
            const auto page_it = query.find("page");
            // atoi gives 0 for text that is no number, and the max lifts that, a zero and a
            // negative page to 1. Without it the start index below would wrap round to a huge
            // value.
            const int page = std::max(1, page_it == query.end() ? 1 : std::atoi(page_it->second.c_str()));
            const std::size_t per = 10;
            Ordered events = Ordered::array();
            // Page 2 covers indexes 10 to 19. A page past the end gives an empty list, not an
            // error.
            for (std::size_t i = (page - 1) * per; i < visibility_log_.size() && i < page * per; ++i) events.push_back(visibility_log_[i]);
            // Rounds up, so 11 entries make 2 pages, and an empty log still counts as one.
            const auto pages = std::max<std::size_t>(1, (visibility_log_.size() + per - 1) / per);
            return ok(Ordered{{"events", events}, {"page", page}, {"pages", pages}, {"total", visibility_log_.size()}});
        }
    }
    // Reached by members for an unknown path or a method a route does not take; a player without a
    // clan has already been answered NOT_IN_CLAN.
    return refuse(404, "NOT_FOUND", nullptr);
}

}  // namespace thevorn_fakes
