/*
 * Checks how the interface language is read from the settings and then turned into locale
 * variables. The language is always "es" or "en", and applying it writes LC_MESSAGES and LANGUAGE
 * while the other categories keep their effective values. The tests change the real environment of
 * the process, so the fixture saves the variables, clears them before each test and puts them back
 * afterwards. Which locales exist is answered by a function passed in, so most results do not
 * depend on what the machine has installed.
 */
#include "app/ui_locale.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace thevorn_overlay_lib::app {
namespace {

// The variables these tests touch, restored afterwards.
class LocaleEnv : public ::testing::Test {
protected:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LC_NUMERIC", "LC_TIME", "LC_CTYPE",
                                             "LANG"};
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // An unset variable is kept apart from one set to an empty value, because TearDown
            // must unset the first and set the second again.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    static std::string env(const char* name) {
        const char* value = std::getenv(name);
        // The marker lets a missing variable be compared as a string, without building one from a
        // null pointer.
        return value ? value : "(unset)";
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

bool every_locale(const char*) { return true; }
bool only_c_utf8(const char* name) { return std::string(name) == "C.UTF-8"; }

// Anything but the string "en" ends as "es": an unknown language, a number, a missing key, or
// settings that are null.
TEST_F(LocaleEnv, LanguageOfTheSettings) {
    EXPECT_EQ(interface_language(base::Json::object()), "es");
    EXPECT_EQ(interface_language(base::Json{{"language", "en"}}), "en");
    EXPECT_EQ(interface_language(base::Json{{"language", "es"}}), "es");
    EXPECT_EQ(interface_language(base::Json{{"language", "vi"}}), "es");
    EXPECT_EQ(interface_language(base::Json{{"language", 3}}), "es");
    EXPECT_EQ(interface_language(base::Json()), "es");
}

TEST_F(LocaleEnv, MessagesFollowTheLanguageAndNothingElseChanges) {
    struct Case {
        const char* language;
        bool (*exists)(const char*);
        const char* messages;
        const char* wanted;
    };
    // In the last case es_ES.UTF-8 is missing, so LC_MESSAGES falls back to C.UTF-8 while LANGUAGE
    // still says "es". The variables are not cleared between cases, so each call must also replace
    // what the one before it wrote.
    for (const Case& c : {Case{"es", every_locale, "es_ES.UTF-8", "es"}, Case{"en", every_locale, "en_US.UTF-8", "en"},
                          Case{"es", only_c_utf8, "C.UTF-8", "es"}}) {
        setenv("LANG", "C", 1);
        setenv("LC_NUMERIC", "C", 1);
        apply_interface_language(c.language, c.exists);
        EXPECT_EQ(env("LC_MESSAGES"), c.messages) << c.language;
        EXPECT_EQ(env("LANGUAGE"), c.wanted) << c.language;
        EXPECT_EQ(env("LC_NUMERIC"), "C") << "number reading keeps its locale";
        EXPECT_EQ(env("LANG"), "C");
        EXPECT_EQ(env("LC_ALL"), "(unset)");
    }
}

// The system's error texts reach the pages as the program's own: untranslated, whatever the
// interface language (where the Spanish catalogue is installed, it would say "Es un directorio").
TEST_F(LocaleEnv, SystemErrorTextsStayUntranslated) {
    apply_interface_language("es", nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer it returns.
    const std::string previous = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "");
    // The text is copied while the new locale is active. The old one is restored before the check,
    // so a failure cannot leave it changed for other tests.
    const std::string text = std::strerror(EISDIR);
    std::setlocale(LC_MESSAGES, previous.c_str());
    EXPECT_EQ(text, "Is a directory");
}

TEST_F(LocaleEnv, AllCategoriesKeepTheValueOfLcAll) {
    setenv("LC_ALL", "C", 1);
    setenv("LC_TIME", "es_ES.UTF-8", 1);
    apply_interface_language("es", every_locale);
    // LC_ALL outranks LC_MESSAGES, so it has to go for the language to take effect. Its value "C"
    // is written to the other categories instead, which replaces the LC_TIME set above.
    EXPECT_EQ(env("LC_ALL"), "(unset)");
    EXPECT_EQ(env("LC_NUMERIC"), "C");
    EXPECT_EQ(env("LC_TIME"), "C") << "LC_ALL overrode it before; it still does";
    EXPECT_EQ(env("LC_CTYPE"), "C");
    EXPECT_EQ(env("LC_MESSAGES"), "es_ES.UTF-8");
}

}  // namespace
}  // namespace thevorn_overlay_lib::app
