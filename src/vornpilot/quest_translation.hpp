#pragma once
// Vietnamese texts of the prime quests: built-in phrases, number templates, a cache kept in
// "quest_translations.json", and for an unknown text the MyMemory API (at most two requests a
// call, none for 900 s after a failed one for that text, none at all for 6 h after a quota
// answer). Bounded: texts over 500 bytes are never sent or stored, failures older than 900 s
// are forgotten, and the cache stops growing at 2,000 texts.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.hpp"
#include "base/time.hpp"
#include "vornpilot/dino_update.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kQuestTranslationsFile = "quest_translations.json";
inline constexpr std::size_t kMaxQuestTextBytes = 500;
inline constexpr std::size_t kMaxCachedTranslations = 2000;
inline constexpr std::chrono::seconds kFailureRetryAfter{900};
inline constexpr std::chrono::seconds kQuotaPause{21600};

// "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", each replaced in that order.
std::string decode_html_entities(std::string_view text);
// The phrase or template translation of a trimmed text; none when neither knows it.
std::optional<std::string> fixed_quest_translation(std::string_view trimmed);

class QuestTranslator {
public:
    QuestTranslator(std::filesystem::path local_data_dir, std::string api_origin, base::Clock& clock);

    // Phrases, templates, then the cache; no request.
    std::optional<std::string> builtin_quest_translation(std::string_view text);
    // Fills `textVi` of every quest it can, sending at most two requests with `client`.
    void translate_quests(std::vector<PrimeQuest>& quests, const base::http::Client& client);

    std::filesystem::path cache_path() const { return dir_ / kQuestTranslationsFile; }

private:
    enum class Outcome { Success, Quota, Failure };
    Outcome ask_api(const base::http::Client& client, const std::string& text, std::string& result);
    void ensure_loaded();

    std::filesystem::path dir_;
    std::string origin_;
    base::Clock& clock_;

    std::mutex translations_mutex_;
    bool loaded_ = false;
    std::map<std::string, std::string> translations_;

    std::mutex failures_mutex_;
    std::map<std::string, base::MonoTime> failures_;

    std::mutex quota_mutex_;
    std::optional<base::MonoTime> quota_pause_until_;
};

}  // namespace thevorn_overlay_lib::vornpilot
