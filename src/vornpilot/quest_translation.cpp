/*
 * Turns English quest texts into Vietnamese, trying the local sources before the network: exact
 * phrases, patterns with a number, a map read on first use from a JSON file, and last a web
 * request. translate_quests drives the whole path for a list of quests, and
 * builtin_quest_translation covers its local part alone. Translations, recent failures and the
 * quota pause each have their own mutex, and none of the three is held while a request runs.
 * ensure_loaded expects its caller to hold translations_mutex_, and it must run before anything is
 * added to the map.
 */
#include "vornpilot/quest_translation.hpp"

#include <cctype>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "vornpilot/body_text.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

auto translate_logger() { return base::log::get("thevorn_overlay_lib::translate"); }

struct Phrase {
    std::string_view english;
    std::string_view vietnamese;
};

// Compared byte for byte with the trimmed quest text, so a difference in letter case or inner
// spacing is a miss.
constexpr Phrase kPhrases[] = {
    {"Visit a Sanctuary as a juvenile", "Ghé Khu bảo tồn (Sanctuary) khi còn non"},
    {"Get nested in", "Được sinh ra từ tổ (nest)"},
    {"Get perfect diet (1% of each)", "Đạt chế độ ăn hoàn hảo (mỗi loại 1%)"},
    {"Visit Mass Migration zone", "Ghé khu Đại di cư (Mass Migration)"},
    {"Never be Infertile", "Không bao giờ bị Vô sinh (Infertile)"},
    {"Never get Muscle spasms", "Không bao giờ bị Co thắt cơ (Muscle spasms)"},
    {"Raise children to Subadult", "Nuôi con đến Subadult"},
    {"Be a Hypsi, Troodon, Beipi, Dryo or Deino", "Chơi Hypsi, Troodon, Beipi, Dryo hoặc Deino"},
};

// The view does not own its text, so it must point at something that outlives the entry, such as a
// string literal.
struct Template {
    base::Regex pattern;
    std::string_view vietnamese;
};

// Compiled once, on the first call, and shared afterwards; the static's initialisation is
// thread-safe. A pattern needs its number in capture group 1, which replaces "{n}" in the text.
// The anchors demand a whole match: "Visit 3 Patrol zones" fits, "Visit 3 Patrol zones today" does
// not.
const std::vector<Template>& quest_regex_templates() {
    static const std::vector<Template> templates = [] {
        const std::pair<const char*, std::string_view> sources[] = {
            {R"(^Visit (\d+) Migration zones?$)", "Ghé {n} khu Di cư (Migration)"},
            {R"(^Visit (\d+) Patrol zones?$)", "Ghé {n} khu Tuần tra (Patrol)"},
            {R"(^Visit (\d+) Sanctuar(?:y|ies)$)", "Ghé {n} Khu bảo tồn (Sanctuary)"},
            {R"(^Raise (\d+) child(?:ren)? to Subadult$)", "Nuôi {n} con đến Subadult"},
        };
        std::vector<Template> out;
        for (const auto& [pattern, text] : sources) out.push_back(Template{std::move(*base::Regex::compile(pattern)), text});
        return out;
    }();
    return templates;
}

// Replaces in one pass from left to right and continues after the inserted text, so a replacement
// that contains `from` is not replaced again. `from` must not be empty, since an empty string is
// found at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Works on bytes, so a UTF-8 letter of two bytes becomes two escapes: "é" gives "%C3%A9". A space
// becomes "%20", not "+". The unsigned type matters, because std::isalnum is undefined for
// negative values.
std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
    std::string out(text);
    // This pass feeds the later ones: "&amp;lt;" first becomes "&lt;" and then "<".
    replace_all(out, "&amp;", "&");
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&#39;", "'");
    return out;
}

// The caller trims, because neither the comparison nor the anchored patterns tolerate outer
// spaces. "Raise 2 children to Subadult" misses the phrases, matches the last template with group
// 1 = "2", and gives "Nuôi 2 con đến Subadult".
std::optional<std::string> fixed_quest_translation(std::string_view trimmed) {
    for (const auto& phrase : kPhrases) {
        if (phrase.english == trimmed) return std::string(phrase.vietnamese);
    }
    for (const auto& entry : quest_regex_templates()) {
        if (auto match = entry.pattern.search(trimmed); match && match->groups.size() > 1 && match->groups[1]) {
            std::string out(entry.vietnamese);
            replace_all(out, "{n}", *match->groups[1]);
            return out;
        }
    }
    return std::nullopt;
}

QuestTranslator::QuestTranslator(std::filesystem::path local_data_dir, std::string api_origin, base::Clock& clock)
    : dir_(std::move(local_data_dir)), origin_(std::move(api_origin)), clock_(clock) {}

void QuestTranslator::ensure_loaded() {
    if (loaded_) return;
    // Set before reading, so a missing or unreadable file is tried once and not again at each
    // lookup.
    loaded_ = true;
    auto text = base::read_file(cache_path());
    if (!text) return;
    auto value = base::parse_json_lenient(*text);
    if (!value || !value->is_object()) return;
    std::map<std::string, std::string> loaded;
    for (const auto& [key, translation] : value->items()) {
        // One value that is not a string rejects the whole file: entries gather in a local map
        // that replaces translations_ only at the end.
        if (!translation.is_string()) return;
        if (loaded.size() < kMaxCachedTranslations) loaded.emplace(key, translation.get<std::string>());
    }
    translations_ = std::move(loaded);
}

std::optional<std::string> QuestTranslator::builtin_quest_translation(std::string_view text) {
    const auto trimmed = base::trim_unicode(text);
    if (auto fixed = fixed_quest_translation(trimmed)) return fixed;
    // The fixed tables do not change once built and need no lock. The map does, and the result is
    // copied out before the lock is released.
    std::lock_guard lock(translations_mutex_);
    ensure_loaded();
    const auto it = translations_.find(std::string(trimmed));
    if (it == translations_.end()) return std::nullopt;
    return it->second;
}

// On Success `result` holds the translation, on Failure the reason for the log, and on Quota it is
// left untouched.
QuestTranslator::Outcome QuestTranslator::ask_api(const base::http::Client& client, const std::string& text,
                                                  std::string& result) {
    const std::string url = fmt::format("{}/get?q={}&langpair={}", origin_, form_encode(text), form_encode("en|vi"));
    auto response = client.get(url);
    if (!response) {
        result = response.error();
        return Outcome::Failure;
    }
    // Tested before the body is decoded, so a refusal with an unreadable body still starts the
    // pause.
    if (response->status == 429 || response->status == 403) return Outcome::Quota;
    auto body = body_text(response->body, response->header("Content-Type"));
    if (!body) {
        result = body.error();
        return Outcome::Failure;
    }
    auto value = base::parse_json_strict(*body);
    if (!value) {
        result = value.error();
        return Outcome::Failure;
    }
    std::string translated;
    if (value->is_object()) {
        if (auto data = value->find("responseData"); data != value->end() && data->is_object()) {
            if (auto t = data->find("translatedText"); t != data->end() && t->is_string()) translated = t->get<std::string>();
        }
    }
    // A quota notice can arrive in place of the translation. It is looked for before
    // responseStatus, so that it pauses all requests instead of marking just this text as failed.
    const std::string upper = base::ascii_upper(translated);
    if (upper.find("MYMEMORY WARNING") != std::string::npos || upper.find("QUOTA") != std::string::npos) {
        return Outcome::Quota;
    }
    const base::Json* status = nullptr;
    if (value->is_object()) {
        if (auto it = value->find("responseStatus"); it != value->end()) status = &*it;
    }
    // The status is accepted as the number 200 or as the string "200".
    const bool ok = status != nullptr && ((status->is_number_integer() && status->get<std::int64_t>() == 200) ||
                                          (status->is_string() && status->get<std::string>() == "200"));
    if (!ok) {
        result = fmt::format("responseStatus {}", status == nullptr ? std::string("None") : status->dump());
        return Outcome::Failure;
    }
    result = decode_html_entities(base::trim_unicode(translated));
    if (result.empty()) {
        result = "empty translation";
        return Outcome::Failure;
    }
    return Outcome::Success;
}

// Quests that get no translation keep textVi empty and are tried again on a later call. With five
// unknown texts, two are sent and three wait.
void QuestTranslator::translate_quests(std::vector<PrimeQuest>& quests, const base::http::Client& client) {
    int budget = 2;
    for (auto& quest : quests) {
        if (quest.textVi) continue;
        if (auto known = builtin_quest_translation(quest.text)) {
            quest.textVi = std::move(*known);
            continue;
        }
        const std::string trimmed(base::trim_unicode(quest.text));
        // A text this long is no quest; it is neither sent nor kept.
        if (budget == 0 || trimmed.size() > kMaxQuestTextBytes || trimmed.empty()) continue;
        const auto now = clock_.mono_now();
        {
            std::lock_guard lock(quota_mutex_);
            // Also stops the rest of this loop: a quota answer for one quest sets the pause that
            // the next unknown text meets here.
            if (quota_pause_until_ && now < *quota_pause_until_) continue;
        }
        {
            std::lock_guard lock(failures_mutex_);
            // Forget failures old enough to be asked again, so ever-new texts do not pile up.
            std::erase_if(failures_, [&](const auto& entry) { return now - entry.second >= kFailureRetryAfter; });
            // Whatever survived the cleanup is younger than the wait, so presence alone decides. A
            // failure at second 100 still blocks at 999 and is gone at 1000.
            if (failures_.contains(trimmed)) continue;
        }
        // Charged before the outcome is known, so failed requests count too.
        --budget;
        std::string result;
        switch (ask_api(client, trimmed, result)) {
            case Outcome::Success: {
                translate_logger()->info("mymemory translated quest \"{}\" -> \"{}\"", trimmed, result);
                bool kept = false;
                {
                    std::lock_guard lock(translations_mutex_);
                    ensure_loaded();
                    // A text already in the map may be overwritten even at the limit, since that
                    // does not make the map grow.
                    if (translations_.size() < kMaxCachedTranslations || translations_.contains(trimmed)) {
                        kept = true;
                        translations_[trimmed] = result;
                        // The whole file is rewritten for each new translation, under the lock, so
                        // that saves follow the order of changes to the map. If a save fails, the
                        // entry still serves from memory.
                        base::Json out = base::Json::object();
                        for (const auto& [key, value] : translations_) out[key] = value;
                        if (auto saved = base::write_file_atomic(cache_path(), base::to_pretty_json(out)); !saved) {
                            translate_logger()->warn("quest translation cache save failed: {}", saved.error());
                        }
                    }
                }
                quest.textVi = result;
                if (!kept) {
                    // The cache is full: the translation is shown, and the text counts as failed so
                    // it is asked again only after the failure wait.
                    std::lock_guard lock(failures_mutex_);
                    failures_[trimmed] = clock_.mono_now();
                }
                break;
            }
            case Outcome::Quota: {
                translate_logger()->warn("mymemory quota exhausted; suspending quest translation for 6h");
                std::lock_guard lock(quota_mutex_);
                // The clock is read again, so the pause runs from the answer and not from the
                // start of the request.
                quota_pause_until_ = clock_.mono_now() + kQuotaPause;
                break;
            }
            case Outcome::Failure: {
                translate_logger()->warn("mymemory translate failed for \"{}\": {}", trimmed, result);
                std::lock_guard lock(failures_mutex_);
                failures_[trimmed] = clock_.mono_now();
                break;
            }
        }
    }
}

}  // namespace thevorn_overlay_lib::vornpilot
