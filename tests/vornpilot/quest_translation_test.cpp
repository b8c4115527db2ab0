// Quest texts in Vietnamese: phrases and templates without requests, the two-request budget,
// the failure and quota pauses on the manual clock, the cache file, and the bounds that keep
// ever-new texts from growing memory and the file.
#include "vornpilot/quest_translation.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.hpp"
#include "tracking_fake.hpp"
#include "vornpilot/service_client.hpp"
#include "../store/store_test_support.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;
using thevorn_fakes::TrackingFake;
using thevorn_fakes::TrackingFault;

class QuestTranslationTest : public store_test::TempProfile {
protected:
    // The order matters: the profile folder has to exist before root() is used, and the fake is
    // started before its origin is handed to the translator. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        TempProfile::SetUp();
        ASSERT_TRUE(fake_.start());
        auto client = tracking_http_client();
        ASSERT_TRUE(client);
        client_.emplace(std::move(*client));
        translator_ = std::make_unique<QuestTranslator>(root(), fake_.origin(), clock_);
    }
    void TearDown() override {
        fake_.stop();
        TempProfile::TearDown();
    }
    static std::vector<PrimeQuest> quests(std::initializer_list<const char*> texts) {
        std::vector<PrimeQuest> out;
        for (const char* text : texts) out.push_back(PrimeQuest{text, std::nullopt, false});
        return out;
    }

    TrackingFake fake_;
    base::ManualClock clock_;
    std::optional<base::http::Client> client_;
    // Declared after the clock, so it is destroyed first. The tests advance clock_ and the
    // translator sees the new time.
    std::unique_ptr<QuestTranslator> translator_;
};

TEST_F(QuestTranslationTest, PhrasesAndTemplatesNeedNoRequest) {
    // Blanks around a phrase do not hinder the match, digits are copied as written ("03" stays
    // "03"), singular and plural both match, and the number of children may be left out.
    auto list = quests({"  Get nested in ", "Visit 03 Patrol zones", "Visit 2 Sanctuaries", "Raise 1 child to Subadult",
                        "Raise children to Subadult", "Visit 1 Migration zone"});
    translator_->translate_quests(list, *client_);
    EXPECT_EQ(list[0].textVi, "Được sinh ra từ tổ (nest)");
    // Matching leaves the original text as it was, blanks included.
    EXPECT_EQ(list[0].text, "  Get nested in ");
    EXPECT_EQ(list[1].textVi, "Ghé 03 khu Tuần tra (Patrol)");
    EXPECT_EQ(list[2].textVi, "Ghé 2 Khu bảo tồn (Sanctuary)");
    EXPECT_EQ(list[3].textVi, "Nuôi 1 con đến Subadult");
    EXPECT_EQ(list[4].textVi, "Nuôi con đến Subadult");
    EXPECT_EQ(list[5].textVi, "Ghé 1 khu Di cư (Migration)");
    EXPECT_EQ(fake_.request_count("/get"), 0u);
    // "&amp;amp;lt;" ends as "<" because the ampersand is decoded first and the result is read
    // again. An entity outside the known ones, such as "&amp;nbsp;", stays.
    EXPECT_EQ(decode_html_entities("a &amp;lt; b &#39;c&#39; &quot;d&quot; &nbsp;"), "a < b 'c' \"d\" &nbsp;");
}

TEST_F(QuestTranslationTest, BudgetCacheFileAndPauses) {
    auto list = quests({"one", "two", "three", "four", "five"});
    // A quest that already has a translation is not asked for, and its text does not get into the
    // cache file checked below.
    list[4].textVi = "kept";
    translator_->translate_quests(list, *client_);
    // One call sends two requests at most, so "three" and "four" wait for a later call.
    EXPECT_EQ(fake_.request_count("/get"), 2u);
    EXPECT_EQ(list[0].textVi, "[vi] one");
    EXPECT_FALSE(list[2].textVi);
    const auto saved = base::Json::parse(*base::read_file(translator_->cache_path()));
    EXPECT_EQ(saved, (base::Json{{"one", "[vi] one"}, {"two", "[vi] two"}}));
    // A new translator (a new run) knows them from the file.
    QuestTranslator again(root(), fake_.origin(), clock_);
    EXPECT_EQ(again.builtin_quest_translation("two"), "[vi] two");

    fake_.set_fault("/get", TrackingFault::ServerError);
    auto failing = quests({"six"});
    translator_->translate_quests(failing, *client_);
    // The failed request counts too: two from the first call and this one make 3.
    EXPECT_EQ(fake_.request_count("/get"), 3u);
    fake_.clear_faults();
    // The service is well again, but the pause after a failure still holds, so the count stays at
    // 3 until 900 seconds have passed.
    translator_->translate_quests(failing, *client_);
    EXPECT_EQ(fake_.request_count("/get"), 3u);
    clock_.advance(900s);
    translator_->translate_quests(failing, *client_);
    EXPECT_EQ(fake_.request_count("/get"), 4u);
    EXPECT_EQ(failing[0].textVi, "[vi] six");

    fake_.set_fault("/get", TrackingFault::QuotaText);
    auto quota = quests({"seven", "eight"});
    translator_->translate_quests(quota, *client_);
    // The quota answer to "seven" stops the call at once: "eight" is not sent, and the count goes
    // from 4 to 5, not 6.
    EXPECT_EQ(fake_.request_count("/get"), 5u);
    fake_.clear_faults();
    // The quota pause is 21600 seconds, six hours. One second short of it nothing is sent; at the
    // full time both texts go out, 5 + 2 = 7.
    clock_.advance(21599s);
    translator_->translate_quests(quota, *client_);
    EXPECT_EQ(fake_.request_count("/get"), 5u);
    clock_.advance(1s);
    translator_->translate_quests(quota, *client_);
    EXPECT_EQ(fake_.request_count("/get"), 7u);
}

TEST_F(QuestTranslationTest, BoundedTextsAndCache) {
    // The temporary string lives until the end of this statement, long enough for quests() to copy
    // it. At 501 characters the text is too long to be sent.
    auto long_text = quests({std::string(501, 'x').c_str()});
    translator_->translate_quests(long_text, *client_);
    EXPECT_EQ(fake_.request_count("/get"), 0u);
    // A cache file that is an array counts as empty and is replaced by the next save.
    {
        // The inner block closes the stream, so the bytes are in the file before the next
        // translator reads it.
        std::ofstream out(translator_->cache_path());
        out << "[1,2]";
    }
    QuestTranslator fresh(root(), fake_.origin(), clock_);
    base::Json full = base::Json::object();
    for (std::size_t i = 0; i < kMaxCachedTranslations; ++i) full["t" + std::to_string(i)] = "v";
    auto list = quests({"new text"});
    fresh.translate_quests(list, *client_);
    EXPECT_EQ(base::Json::parse(*base::read_file(fresh.cache_path())).size(), 1u);
    ASSERT_TRUE(base::write_file_atomic(fresh.cache_path(), base::to_pretty_json(full)));
    // A new translator is needed to load the full file, as the one above holds its own single
    // entry.
    QuestTranslator at_limit(root(), fake_.origin(), clock_);
    auto beyond = quests({"one more"});
    at_limit.translate_quests(beyond, *client_);
    EXPECT_EQ(beyond[0].textVi, "[vi] one more");
    // The cache is full, so the new translation is shown but not stored, and no older entry makes
    // room for it.
    EXPECT_EQ(base::Json::parse(*base::read_file(at_limit.cache_path())).size(), kMaxCachedTranslations);
    // Shown, but treated as failed: not asked again before the failure wait.
    const auto before = fake_.request_count("/get");
    // Emptied so that the quest needs a translation again; otherwise the skipped request would
    // prove nothing.
    beyond[0].textVi.reset();
    at_limit.translate_quests(beyond, *client_);
    EXPECT_EQ(fake_.request_count("/get"), before);
}

}  // namespace
