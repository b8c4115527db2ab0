// The tracking service's credentials on disk: a cookie jar that cannot be read any more is kept
// aside rather than replaced, and every token and cookie the files hand out is kept out of crash
// reports.
#include "vornpilot/credential_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/held_secrets.hpp"
#include "platform/user_data.hpp"
#include "telemetry/crash_redaction.hpp"

namespace {

namespace fs = std::filesystem;
using thevorn_overlay_lib::vornpilot::CredentialFiles;
using thevorn_overlay_lib::vornpilot::OverlayToken;

class CredentialFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("thevorn-credentials-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        keys_ = std::make_shared<platform::FakeUserDataKeyStore>();
        files_ = std::make_unique<CredentialFiles>(dir_, keys_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<fs::path> set_aside() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename().string().starts_with("vornpilot_cookies.bin.corrupt-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    fs::path dir_;
    std::shared_ptr<platform::FakeUserDataKeyStore> keys_;
    std::unique_ptr<CredentialFiles> files_;
};

TEST_F(CredentialFilesTest, AJarThatCannotBeReadIsMovedAsideBeforeANewCookieIsStored) {
    ASSERT_TRUE(files_->set_cookie("https://a.example", "session=first-site-cookie"));
    ASSERT_TRUE(files_->set_cookie("https://b.example", "session=second-site-cookie"));
    const auto before = base::read_file(files_->jar_path());
    ASSERT_TRUE(before);

    // The user's key is gone (a reset keyring): the jar can no longer be unprotected.
    keys_->lose_key();
    EXPECT_TRUE(files_->load_jar().empty());
    ASSERT_TRUE(files_->set_cookie("https://c.example", "session=third-site-cookie"));

    const auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(base::read_file(aside[0]).value(), *before);
    const auto jar = files_->load_jar();
    ASSERT_EQ(jar.size(), 1u);
    EXPECT_EQ(jar.at("https://c.example"), "session=third-site-cookie");

    // A jar that reads is changed in place, with nothing more set aside.
    ASSERT_TRUE(files_->remove_cookie("https://c.example"));
    EXPECT_TRUE(files_->load_jar().empty());
    EXPECT_EQ(set_aside().size(), 1u);
}

TEST_F(CredentialFilesTest, TokensAndCookiesAreScrubbedFromCrashReports) {
    ASSERT_TRUE(files_->save_token(OverlayToken{"ovl-token-2f9c81d", "7656119"}));
    ASSERT_TRUE(files_->set_cookie("https://a.example", "vp_session=sess-77aa01; theme=dark-mode"));

    // A later run knows them only from reading the files.
    for (const char* secret : {"ovl-token-2f9c81d", "sess-77aa01"}) base::forget_secret(secret);
    ASSERT_TRUE(files_->load_token());
    ASSERT_EQ(files_->load_jar().size(), 1u);

    const auto context = thevorn_overlay_lib::telemetry::redaction_context_from_environment();
    EXPECT_EQ(thevorn_overlay_lib::telemetry::redact_user_paths("sent ovl-token-2f9c81d with sess-77aa01", context),
              "sent [redacted] with [redacted]");
}

}  // namespace
