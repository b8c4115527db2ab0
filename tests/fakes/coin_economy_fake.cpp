/*
 * Plays the coin side of the platform in memory: a request's method, path, query and body go in, a
 * status and JSON body come out. A caller asks serves() whether a path belongs here, then handle()
 * picks the action. Actions that spend coins run inside once(), which stores the answer under the
 * request id so that a retry does not pay twice. Coins move through move(), which changes the
 * balance and adds a ledger line together. Balances are kept per user, while bounties, quests,
 * stat bars, gifts, the membership and the purchase history are one state shared by whoever is
 * signed in.
 */
#include "coin_economy_fake.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>

namespace thevorn_fakes {
namespace {

using Ordered = nlohmann::ordered_json;

// What balance() reports for a user with no stored balance, so a new user can pay before anything
// has been set up.
constexpr std::int64_t kStartBalance = 1250;
constexpr std::int64_t kMinStake = 500;
constexpr std::int64_t kMaxPot = 50000;
constexpr std::int64_t kMaxTransfer = 1000000;

// Only "kd", "deaths" and "nests" get values of their own in ranking(); the other categories are
// accepted and show the kill count.
const std::array<const char*, 9> kCategories = {"kills",     "kd",        "deaths",   "nests",    "carnivore",
                                                "herbivore", "omnivore",  "ai_kills", "ai_deaths"};
const std::array<const char*, 3> kPeriods = {"7d", "30d", "total"};
const std::array<const char*, 4> kSpecies = {"Ralvex", "Thornback", "Veyra", "Ostrelon"};
const std::array<const char*, 10> kNames = {"[OST] Brasa", "Luma", "Kesh",  "Orvo", "Pira",
                                            "Tessa",       "Umbra", "Vado", "Wren", "Nara"};

EconomyAnswer refused(int status, const char* code) { return {status, Ordered{{"error", code}}, false}; }

// Leaves the ledger flag false, so it suits answers that moved no coins. Paths that call move()
// build their EconomyAnswer by hand to report the change.
EconomyAnswer ok(Ordered body) { return {200, std::move(body), false}; }

// Beyond the 8-4-4-4-12 shape, the third group must start with 1 to 8 and the fourth with 8, 9, a
// or b, so an all-zero id is refused.
bool is_uuid(const nlohmann::json& value) {
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$");
    return value.is_string() && std::regex_match(value.get<std::string>(), uuid);
}

// A whole amount of coins in the body, or -1.
std::int64_t amount_of(const nlohmann::json& body) {
    // A fraction, a string or a missing field gives -1, while a negative integer comes through as
    // it is. Callers need a lower limit of their own, which then refuses both cases.
    if (!body.is_object() || !body.contains("amount") || !body["amount"].is_number_integer()) return -1;
    return body["amount"].get<std::int64_t>();
}

// A missing key, a value of another type and a body that is not an object all read as an empty
// string, so callers test only for empty.
std::string text_of(const nlohmann::json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

bool contains(const auto& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Ten fixed digits plus seven padded ones make a 17-digit id: index 1 gives 10037 and so
// 76561198000010037. The same index yields the same player in the ranking, bounties and friends,
// so Luma is index 1 in each.
std::string steam_of(std::size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "7656119800%07zu", 10000 + i * 37);
    return text;
}

}  // namespace

CoinEconomyFake::CoinEconomyFake() {
    bounties_.push_back({"b-1", steam_of(2), "Kesh", "Ralvex", 0.82, 12000, true});
    // The pot stands 400 below kMaxPot, less than the smallest stake of 500, so any valid
    // contribution to this bounty meets BOUNTY_LIMIT_EXCEEDED.
    bounties_.push_back({"b-2", steam_of(3), "Orvo", "Thornback", 1.0, 49600, false});
    quests_.push_back({"q-walk", "Paseo por Gateway", "Recorre el valle de punta a punta.", 1, 150, 300, 1, true});
    quests_.push_back({"q-hunt", "Cazador del valle", "Caza tres presas en el valle.", 3, 250, 500, 1, false});
    quests_.push_back({"q-nest", "Nido seguro", "Cuida un nido durante una noche.", 1, 400, 0, 7, false});
    // One bar is partly empty and one is full, so buying food-fill can succeed while water-fill
    // answers ALREADY_FULL.
    bars_ = {{"food-fill", 40}, {"water-fill", 100}};
    gifts_.push_back(Ordered{{"id", "o-1"}, {"name", "Ración completa"}, {"status", "ready"}});
    // Only a gift with status "ready" can be redeemed, so this one stays listed and is refused by
    // redeem().
    gifts_.push_back(Ordered{{"id", "o-2"}, {"name", "Alfa (30 días)"}, {"status", "review"}});
}

bool CoinEconomyFake::serves(const std::string& path) {
    static const std::array<const char*, 6> exact = {"/api/me/ranking",          "/api/me/vornpilot-balance",
                                                     "/api/me/coin-transfer-friends", "/api/me/player-profile",
                                                     "/api/me/clans/shop",       "/api/me/clans/shop/redeem"};
    static const std::array<const char*, 4> trees = {"/api/me/bounties", "/api/me/explorer-quests", "/api/me/powerups",
                                                     "/api/me/coin-transfers"};
    for (const char* p : exact) {
        if (path == p) return true;
    }
    for (const char* p : trees) {
        const std::string root = p;
        // The slash keeps a longer name that merely begins with the root from matching. A path
        // accepted here may still get 405 from handle() when no action fits it.
        if (path == root || path.starts_with(root + "/")) return true;
    }
    return false;
}

// Reading does not store an entry, so ledger_json() lists balances only for users whose coins were
// set or moved.
std::int64_t CoinEconomyFake::balance(const std::string& steam_id) const {
    const auto it = balances_.find(steam_id);
    return it == balances_.end() ? kStartBalance : it->second;
}

// Writes no ledger line, so after this call a user's ledger entries no longer add up to the
// balance.
void CoinEconomyFake::set_balance(const std::string& steam_id, std::int64_t coins) { balances_[steam_id] = coins; }

bool CoinEconomyFake::adjust(const std::string& steam_id, std::int64_t amount, const std::string& reason,
                             const std::string& request_id) {
    // Only debits are checked against the balance: with 1250 coins, -1250 passes and -1251 returns
    // false with nothing recorded. Credits pass unchecked, and a zero amount still adds a ledger
    // line.
    if (amount < 0 && balance(steam_id) + amount < 0) return false;
    move(steam_id, amount, reason, request_id);
    return true;
}

// Does not check funds; callers must do so first or the balance goes below zero.
void CoinEconomyFake::move(const std::string& steam_id, std::int64_t amount, const std::string& reason,
                           const std::string& request_id) {
    // The right side is evaluated before operator[] inserts a zero, so a new user's first move
    // starts from kStartBalance: -500 leaves 750. Inserting the entry beforehand would make it
    // start from 0.
    balances_[steam_id] = balance(steam_id) + amount;
    ledger_.push_back({steam_id, amount, reason, request_id});
}

Ordered CoinEconomyFake::ledger_json() const {
    Ordered entries = Ordered::array();
    for (const auto& e : ledger_) {
        entries.push_back(Ordered{{"steamId", e.steam_id}, {"amount", e.amount}, {"reason", e.reason}, {"requestId", e.request_id}});
    }
    Ordered balances = Ordered::object();
    for (const auto& [id, coins] : balances_) balances[id] = coins;
    return Ordered{{"entries", entries}, {"balances", balances}};
}

// Runs `pay` at most once per request id and replays its stored answer afterwards. Refusals
// returned by `pay` are stored too: after INSUFFICIENT_FUNDS, the same id gets that answer again
// even if the balance has grown, so a new attempt needs a new id. `pay` runs before this returns,
// which lets the callers' lambdas capture by reference.
template <class Pay>
EconomyAnswer CoinEconomyFake::once(const std::string& fingerprint, const nlohmann::json& body, Pay pay) {
    // The object check must come first, because value() throws on other JSON types. A missing id
    // becomes null, which is_uuid() refuses. Nothing is stored for this refusal.
    if (!body.is_object() || !is_uuid(body.value("requestId", nlohmann::json()))) return refused(400, "INVALID_REQUEST_ID");
    const std::string id = body["requestId"].get<std::string>();
    if (const auto it = by_request_id_.find(id); it != by_request_id_.end()) {
        // The fingerprint holds the action and the whole body, so resending an id with amount 600
        // instead of 500 is a conflict rather than a replay. Key order does not matter, since
        // nlohmann::json keeps object keys sorted.
        if (it->second.fingerprint != fingerprint) return refused(409, "REQUEST_ID_REUSED");
        EconomyAnswer replay = it->second.answer;
        // The coins moved when the answer was first made, so a replay must not report another
        // change.
        replay.ledger_changed = false;
        return replay;
    }
    EconomyAnswer answer = pay(id);
    by_request_id_[id] = {fingerprint, answer};
    return answer;
}

EconomyAnswer CoinEconomyFake::handle(const std::string& steam_id, const std::string& method, const std::string& path,
                                      const std::map<std::string, std::string>& query, const nlohmann::json& body) {
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (path == "/api/me/vornpilot-balance" && get) return ok(Ordered{{"balance", balance(steam_id)}});
    if (path == "/api/me/ranking" && get) return ranking(query);
    if (path == "/api/me/player-profile" && get) return profile(query);
    if (path == "/api/me/bounties" && get) return bounties();
    if (path == "/api/me/bounties" && post) return create_bounty(steam_id, body);
    if (path.starts_with("/api/me/bounties/") && path.ends_with("/contribute") && post) {
        // 17 is the length of "/api/me/bounties/" and 11 that of "/contribute": a path of 31
        // characters ending in b-1/contribute leaves 3, which is "b-1". Both numbers must follow
        // any change to the path.
        const std::string id = path.substr(17, path.size() - 17 - 11);
        return contribute(steam_id, id, body);
    }
    if (path == "/api/me/explorer-quests" && get) return quests();
    if (path.starts_with("/api/me/explorer-quests/") && post) {
        const std::string rest = path.substr(24);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return refused(404, "NOT_FOUND");
        // The split is at the first slash, so "q-walk/accept" gives quest "q-walk" and action
        // "accept", while anything after a second slash stays in the action and ends as NOT_FOUND.
        return quest_action(steam_id, rest.substr(0, slash), rest.substr(slash + 1));
    }
    if (path == "/api/me/powerups" && get) return powerups(steam_id);
    if (path.starts_with("/api/me/powerups/") && path.ends_with("/buy") && post) {
        return buy(steam_id, path.substr(17, path.size() - 17 - 4), body);
    }
    if (path == "/api/me/clans/shop" && get) return clan_shop();
    if (path == "/api/me/clans/shop/redeem" && post) return redeem(body);
    if (path == "/api/me/coin-transfer-friends" && get) return friends();
    if (path == "/api/me/coin-transfers" && get) return transfers(steam_id);
    if (path == "/api/me/coin-transfers" && post) return send(steam_id, body);
    if (path == "/api/me/coin-transfers/cancel" && post) return cancel(steam_id, body);
    // Reached by a known path with the wrong method, and also by a subpath under a served tree
    // that no branch above matches.
    return refused(405, "METHOD_NOT_ALLOWED");
}

/* ---------- ranking and profiles ---------- */

EconomyAnswer CoinEconomyFake::ranking(const std::map<std::string, std::string>& query) {
    const auto param = [&](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    const std::string category = param("category");
    const std::string period = param("period");
    const std::string species = param("species");
    // Category and period are required, as an empty string is in neither list; species may be left
    // out.
    if (!contains(kCategories, category)) return refused(400, "INVALID_CATEGORY");
    if (!contains(kPeriods, period)) return refused(400, "INVALID_PERIOD");
    if (!species.empty() && !contains(kSpecies, species)) return refused(400, "INVALID_SPECIES");
    const std::size_t count = species.empty() ? 30 : 8;
    const int scale = period == "7d" ? 1 : period == "30d" ? 3 : 10;
    Ordered entries = Ordered::array();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Kills fall and deaths rise with the index, so the rows are already in order by kills and
        // by kd. With 30 players over "7d", the first has 120 kills and 5 deaths, the last 4 kills
        // and 63 deaths.
        const std::int64_t kills = static_cast<std::int64_t>((count - i) * 4 * scale);
        const std::int64_t deaths = static_cast<std::int64_t>(5 + i * 2) * scale;
        const double kd = static_cast<double>(kills) / static_cast<double>(deaths);
        const std::int64_t nests = static_cast<std::int64_t>((i * 7) % 11);
        const double value = category == "kd" ? kd : category == "deaths" ? static_cast<double>(deaths)
                             : category == "nests"                         ? static_cast<double>(nests)
                                                                           : static_cast<double>(kills);
        total += kills;
        std::string name = kNames[i % kNames.size()];
        // The ten names repeat with the position added to keep rows distinct: index 10 becomes
        // "[OST] Brasa 11".
        if (i >= kNames.size()) name += " " + std::to_string(i + 1);
        entries.push_back(Ordered{{"rank", i + 1},
                                  {"steamId", steam_of(i)},
                                  {"name", name},
                                  {"avatar", nullptr},
                                  {"value", value},
                                  {"kills", kills},
                                  {"deaths", deaths},
                                  {"kd", kd},
                                  {"nests", nests}});
    }
    if (category == "kd" || category == "deaths" || category == "nests") {
        // Nest counts repeat every 11 rows, and the stable sort keeps equal values in their
        // original order, so the result is the same on each run. Ranks were given before sorting
        // and must be numbered again.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Ordered& a, const Ordered& b) { return a["value"].get<double>() > b["value"].get<double>(); });
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i]["rank"] = i + 1;
    }
    // Each successful request lowers the counter and reports the value from before: from 2, the
    // replies say 2, 1, 0. A refused query returns earlier and leaves it alone.
    const int pending = avatars_pending_;
    if (avatars_pending_ > 0) --avatars_pending_;
    Ordered reply{{"title", category == "kd" ? "K/D" : "Bajas"},
                  {"desc", "Tablero del servidor de pruebas."},
                  {"unit", category == "kd" ? "" : "bajas"},
                  {"total", total},
                  {"totalLabel", "bajas en total"},
                  {"count", count},
                  {"updatedAt", "2026-12-17T10:00:00Z"},
                  {"periodPartial", period == "30d"},
                  {"species", Ordered(kSpecies)},
                  {"entries", entries},
                  {"empty", "Nadie ha puntuado todavía."},
                  {"avatarsPending", pending}};
    if (count > 4) {
        // The user's own row is the fifth after sorting, whoever asks, so it must be copied once
        // ranks are final.
        reply["me"] = entries[4];
    } else {
        reply["meUnranked"] = Ordered{{"reason", "Juega con esta especie para entrar."}, {"kills", 0}, {"deaths", 0}, {"kd", 0}, {"nests", 0}};
    }
    return ok(std::move(reply));
}

// Any non-empty id gets the same profile; only the share link carries the id that was asked for.
EconomyAnswer CoinEconomyFake::profile(const std::map<std::string, std::string>& query) const {
    const auto it = query.find("steamId");
    if (it == query.end() || it->second.empty()) return refused(400, "INVALID_STEAM_ID");
    return ok(Ordered{{"name", "Luma"},
                      {"species", "Ralvex"},
                      {"playHours", 1284},
                      {"clan", {{"tag", "OST"}, {"name", "Ostrel Wardens"}, {"color", "#7fc6e4"}}},
                      {"partial", false},
                      {"stats", {{"kills", 1520}, {"deaths", 310}, {"kd", 4.9}, {"nests", 12}, {"rankKills", 4}}},
                      {"level", {{"level", 17}, {"xp", 48200}, {"pct", 62}, {"toNext", 1800}}},
                      {"missions", {{"claimed", 23}, {"claimedXp", 7400}, {"recent", Ordered::array()}}},
                      {"recentDeaths", Ordered::array()},
                      {"shareUrl", "https://platform.example/p/" + it->second},
                      {"links", Ordered::object()}});
}

/* ---------- bounties ---------- */

EconomyAnswer CoinEconomyFake::bounties() {
    Ordered list = Ordered::array();
    for (const auto& b : bounties_) {
        list.push_back(Ordered{{"id", b.id},
                               {"targetName", b.target_name},
                               {"species", b.species},
                               {"growth", b.growth},
                               {"pot", b.pot},
                               {"online", b.online},
                               {"expiresAt", "2026-12-24T18:00:00Z"}});
    }
    // These are the same two players that create_bounty() accepts as targets, so the two places
    // must change together.
    Ordered candidates = Ordered::array();
    candidates.push_back(Ordered{{"steamId", steam_of(1)}, {"name", "Luma"}, {"species", "Ostrelon"}, {"growth", 0.55}});
    candidates.push_back(Ordered{{"steamId", steam_of(5)}, {"name", "Tessa"}, {"species", "Ralvex"}, {"growth", 1.0}});
    return ok(Ordered{{"bounties", list}, {"candidates", candidates}});
}

EconomyAnswer CoinEconomyFake::create_bounty(const std::string& who, const nlohmann::json& body) {
    return once("POST /api/me/bounties " + body.dump(), body, [&](const std::string& id) {
        const std::string target = text_of(body, "targetSteamId");
        const std::int64_t amount = amount_of(body);
        // Every check comes before move(), so a refusal leaves both the balance and the bounty
        // list untouched.
        if (amount < kMinStake || amount > kMaxPot) return refused(400, "INVALID_AMOUNT");
        const std::string name = target == steam_of(1) ? "Luma" : target == steam_of(5) ? "Tessa" : "";
        if (name.empty()) return refused(409, "TARGET_IDENTITY_UNAVAILABLE");
        for (const auto& b : bounties_) {
            if (b.target_steam_id == target) return refused(409, "TARGET_ALREADY_HAS_BOUNTY");
        }
        if (balance(who) < amount) return refused(402, "INSUFFICIENT_FUNDS");
        move(who, -amount, "bounty", id);
        bounties_.push_back({"b-" + std::to_string(3 + serial_++), target, name, "Ralvex", 0.7, amount, true});
        return EconomyAnswer{200, Ordered{{"bounty", {{"id", bounties_.back().id}, {"pot", amount}}}}, true};
    });
}

EconomyAnswer CoinEconomyFake::contribute(const std::string& who, const std::string& bounty_id, const nlohmann::json& body) {
    // The bounty id comes from the path and not the body, so it has to be in the fingerprint;
    // without it, one request id sent to two bounties would replay the first answer.
    return once("POST contribute " + bounty_id + " " + body.dump(), body, [&](const std::string& id) {
        const std::int64_t amount = amount_of(body);
        auto it = std::find_if(bounties_.begin(), bounties_.end(), [&](const Bounty& b) { return b.id == bounty_id; });
        if (it == bounties_.end()) return refused(404, "ACTIVE_BOUNTY_NOT_FOUND");
        if (amount < kMinStake) return refused(400, "INVALID_AMOUNT");
        // The limit applies to the whole pot, not to one payment: from 12000, adding 38000 reaches
        // exactly 50000 and passes, and 38001 is refused.
        if (it->pot + amount > kMaxPot) return refused(409, "BOUNTY_LIMIT_EXCEEDED");
        if (balance(who) < amount) return refused(402, "INSUFFICIENT_FUNDS");
        move(who, -amount, "contribution", id);
        it->pot += amount;
        return EconomyAnswer{200, Ordered{{"bounty", {{"id", it->id}, {"pot", it->pot}}}}, true};
    });
}

/* ---------- quests ---------- */

EconomyAnswer CoinEconomyFake::quests() const {
    Ordered list = Ordered::array();
    for (const auto& q : quests_) {
        Ordered item{{"questId", q.id},
                     {"name", q.name},
                     {"description", q.description},
                     {"conditions", Ordered::array({Ordered{{"label", q.description}, {"done", q.completed}}})},
                     {"progress", q.progress},
                     {"target", q.target},
                     {"xp", q.xp},
                     {"rewards", q.coins > 0 ? Ordered::array({std::to_string(q.coins) + " monedas"}) : Ordered::array()},
                     {"acceptLimit", 3},
                     {"acceptsUsed", q.serial},
                     {"acceptWindowDays", q.window_days},
                     {"canAccept", !q.accepted && q.serial < 3},
                     {"accepted", q.accepted},
                     {"completed", q.completed},
                     {"claimed", q.claimed}};
        // The field is absent until the quest is accepted, null while it is in progress, and an id
        // such as "q-walk-1" once it can be claimed. The number is the count of accepts, so each
        // round gets a new id.
        if (q.accepted) item["progressId"] = q.completed ? Ordered(q.id + "-" + std::to_string(q.serial)) : Ordered();
        list.push_back(std::move(item));
    }
    return ok(Ordered{{"quests", list}});
}

// Moves a quest from accepted to completed to claimed, or back out through abandon. Actions carry
// no request id; the `accepted` flag is what stops a repeated call.
EconomyAnswer CoinEconomyFake::quest_action(const std::string& who, const std::string& quest_id, const std::string& action) {
    auto it = std::find_if(quests_.begin(), quests_.end(), [&](const Quest& q) { return q.id == quest_id; });
    if (it == quests_.end()) return refused(404, "QUEST_NOT_FOUND");
    Quest& q = *it;
    if (action == "accept") {
        if (q.accepted) return refused(409, "ALREADY_ACCEPTED");
        if (q.serial >= 3) return refused(409, "NOT_ACCEPTABLE");
        q.accepted = true;
        q.claimed = false;
        // Counts accepts toward the limit of three, and abandoning or claiming does not give one
        // back. The fourth accept is refused.
        q.serial += 1;
        q.completed = q.completes_on_accept;
        q.progress = q.completed ? q.target : 0;
        return ok(Ordered{{"ok", true}});
    }
    if (action == "claim") {
        // `claimed` stays set until the next accept, which lets a second claim answer
        // ALREADY_CLAIMED instead of NOT_ACCEPTED.
        if (!q.accepted) return refused(409, q.claimed ? "ALREADY_CLAIMED" : "NOT_ACCEPTED");
        if (!q.completed) return refused(409, "NOT_COMPLETED");
        q.accepted = false;
        q.claimed = true;
        // A quest without coins writes no ledger line and reports no change, so the flag below
        // uses the same test.
        if (q.coins > 0) move(who, q.coins, "quest", "");
        return EconomyAnswer{200, Ordered{{"ok", true}}, q.coins > 0};
    }
    if (action == "abandon") {
        if (!q.accepted) return refused(409, "NOT_ACCEPTED");
        // A finished quest can only leave this state through claim, so its reward cannot be
        // dropped by accident.
        if (q.completed) return refused(409, "QUEST_COMPLETED");
        q.accepted = false;
        q.progress = 0;
        return ok(Ordered{{"ok", true}});
    }
    return refused(404, "NOT_FOUND");
}

/* ---------- boosts, ranks and gifts ---------- */

EconomyAnswer CoinEconomyFake::powerups(const std::string&) const {
    Ordered products = Ordered::array();
    products.push_back(Ordered{{"id", "food-fill"}, {"name", "Ración completa"}, {"description", "Llena la barra de comida."},
                               {"kind", "stat"}, {"available", true}, {"price", 300}});
    products.push_back(Ordered{{"id", "water-fill"}, {"name", "Agua fresca"}, {"description", "Llena la barra de agua."},
                               {"kind", "stat"}, {"available", true}, {"price", 200}});
    products.push_back(Ordered{{"id", "tier-alpha"}, {"name", "Alfa"}, {"kind", "tier"}, {"tierId", "alpha"},
                               {"benefits", Ordered::array({"Dos huecos más en el almacén", "Color de nombre"})},
                               {"available", true}, {"price", 900}});
    Ordered history = Ordered::array();
    // Purchases are stored oldest first and shown newest first.
    for (auto it = purchases_.rbegin(); it != purchases_.rend(); ++it) history.push_back(*it);
    Ordered membership = tier_.empty() ? Ordered() : Ordered{{"tierId", tier_}, {"expiresAt", "2027-01-16T10:00:00Z"}};
    return ok(Ordered{{"products", products}, {"history", history}, {"membership", membership}, {"clanShopEnabled", true}});
}

EconomyAnswer CoinEconomyFake::buy(const std::string& who, const std::string& product_id, const nlohmann::json& body) {
    return once("POST buy " + product_id + " " + body.dump(), body, [&](const std::string& id) {
        const bool tier = product_id == "tier-alpha";
        const auto bar = bars_.find(product_id);
        if (!tier && bar == bars_.end()) return refused(404, "PRODUCT_NOT_FOUND");
        // Prices and names repeat those listed by powerups(); change both, or the user is charged
        // something other than the price shown.
        const std::int64_t price = tier ? 900 : product_id == "food-fill" ? 300 : 200;
        const std::string name = tier ? "Alfa" : product_id == "food-fill" ? "Ración completa" : "Agua fresca";
        // A full bar is tested before the balance, so it answers ALREADY_FULL even to a user
        // without coins. The attempt enters the history as "failed" although nothing was charged;
        // a retry with the same request id adds no second line, because once() replays it. For a
        // tier, `bar` is the end iterator and must not be read.
        if (!tier && bar->second >= 100) {
            purchases_.push_back(Ordered{{"id", "h-" + std::to_string(purchases_.size() + 1)}, {"createdAt", "2026-12-17T11:00:00Z"},
                                         {"name", name}, {"price", price}, {"kind", "stat"}, {"status", "failed"}, {"before", 100}, {"after", nullptr}});
            return refused(409, "ALREADY_FULL");
        }
        if (balance(who) < price) return refused(402, "INSUFFICIENT_FUNDS");
        move(who, -price, "powerup", id);
        Ordered purchase;
        if (tier) {
            tier_ = "alpha";
            purchase = Ordered{{"expiresAt", "2027-01-16T10:00:00Z"}, {"before", nullptr}, {"after", nullptr}};
        } else {
            // The old level has to be copied into the purchase before the bar is filled on the
            // next line.
            purchase = Ordered{{"expiresAt", nullptr}, {"before", bar->second}, {"after", 100}};
            bar->second = 100;
        }
        Ordered line{{"id", "h-" + std::to_string(purchases_.size() + 1)}, {"createdAt", "2026-12-17T11:00:00Z"}, {"name", name},
                     {"price", price}, {"kind", tier ? "tier" : "stat"}, {"status", "applied"}};
        // The history line takes over expiresAt, before and after, while the reply's purchase
        // holds only those three fields.
        for (const auto& [k, v] : purchase.items()) line[k] = v;
        purchases_.push_back(std::move(line));
        return EconomyAnswer{200, Ordered{{"purchase", purchase}, {"balance", balance(who)}}, true};
    });
}

EconomyAnswer CoinEconomyFake::clan_shop() const { return ok(Ordered{{"inventory", Ordered(gifts_)}}); }

EconomyAnswer CoinEconomyFake::redeem(const nlohmann::json& body) {
    const std::string order = text_of(body, "orderId");
    auto it = std::find_if(gifts_.begin(), gifts_.end(), [&](const Ordered& g) { return g["id"] == order; });
    if (it == gifts_.end() || (*it)["status"] != "ready") return refused(409, "CLAN_SHOP_ITEM_UNAVAILABLE");
    // Removing the gift is what makes a second redeem of the same order fail, as there is no
    // request id here. The food bar is filled whichever gift was used, so buying food-fill
    // afterwards answers ALREADY_FULL.
    gifts_.erase(it);
    bars_["food-fill"] = 100;
    return ok(Ordered{{"ok", true}});
}

/* ---------- coin transfers ---------- */

EconomyAnswer CoinEconomyFake::friends() const {
    // The entries differ on purpose in shape: one has an alias, one has none, and one has no
    // steamId. send() accepts only the first two.
    return ok(Ordered{{"friends", Ordered::array({Ordered{{"id", "f1"}, {"steamId", steam_of(1)}, {"name", "Luma"}, {"alias", "luma"}},
                                                  Ordered{{"id", "f2"}, {"steamId", steam_of(2)}, {"name", "Kesh"}},
                                                  Ordered{{"id", "f3"}, {"name", "Pira"}}})}});
}

Ordered CoinEconomyFake::transfer_json(const Transfer& t) const {
    Ordered out{{"id", t.id},         {"direction", t.direction}, {"otherName", t.other_name},
                {"amount", t.amount}, {"status", t.status},       {"createdAt", "2026-12-17T11:00:00Z"},
                {"canCancel", t.can_cancel}};
    if (!t.other_alias.empty()) out["otherAlias"] = t.other_alias;
    return out;
}

EconomyAnswer CoinEconomyFake::transfers(const std::string& who) const {
    Ordered list = Ordered::array();
    for (auto it = transfers_.rbegin(); it != transfers_.rend(); ++it) {
        // Only the sender sees a transfer; the recipient's list does not show it.
        if (it->sender == who) list.push_back(transfer_json(*it));
    }
    return ok(Ordered{{"transfers", list}});
}

EconomyAnswer CoinEconomyFake::send(const std::string& who, const nlohmann::json& body) {
    return once("POST /api/me/coin-transfers " + body.dump(), body, [&](const std::string& id) {
        const std::string recipient = text_of(body, "recipientSteamId");
        const std::int64_t amount = amount_of(body);
        if (recipient.empty()) return refused(400, "INVALID_RECIPIENT");
        if (recipient != steam_of(1) && recipient != steam_of(2)) return refused(403, "RECIPIENT_NOT_FRIEND");
        if (amount < 1 || amount > kMaxTransfer) return refused(400, "INVALID_AMOUNT");
        if (balance(who) < amount) return refused(402, "INSUFFICIENT_FUNDS");
        move(who, -amount, "transfer", id);
        // Kesh's account refuses credits: the coins wait for a cancel.
        const bool rejected = recipient == steam_of(2);
        // Only a rejected transfer can be cancelled. Sending 200 to Kesh takes 200 from the sender
        // and leaves "credit_rejected"; sending to Luma is "completed" and final. No recipient
        // balance is credited in either case. Transfers are not removed, so the list size gives
        // unused ids.
        transfers_.push_back({"t-" + std::to_string(transfers_.size() + 1), who, rejected ? "Kesh" : "Luma", rejected ? "" : "luma",
                              "sent", amount, rejected ? "credit_rejected" : "completed", rejected});
        return EconomyAnswer{200, Ordered{{"transfer", transfer_json(transfers_.back())}}, true};
    });
}

EconomyAnswer CoinEconomyFake::cancel(const std::string& who, const nlohmann::json& body) {
    const std::string id = text_of(body, "transferId");
    // The sender is part of the match, so another user's transfer answers TRANSFER_NOT_FOUND and
    // its existence is not revealed.
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.id == id && t.sender == who; });
    if (it == transfers_.end()) return refused(404, "TRANSFER_NOT_FOUND");
    if (!it->can_cancel) return refused(409, "TRANSFER_NOT_CANCELLABLE");
    // Clearing the flag limits the refund to one: a second cancel gets TRANSFER_NOT_CANCELLABLE,
    // with no request id needed.
    it->can_cancel = false;
    it->status = "refunded";
    move(who, it->amount, "refund", "");
    return EconomyAnswer{200, Ordered{{"transfer", transfer_json(*it)}}, true};
}

}  // namespace thevorn_fakes
