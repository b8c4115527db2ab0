// The user's key as the program holds it: found once, then kept; the thread that runs the
// windows never waits while another looks for it in a slow keyring.
#include "vornpilot/credential_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "base/thread.hpp"

namespace {

using namespace thevorn_overlay_lib::vornpilot;
using namespace std::chrono_literals;

// A keyring that answers only when the test lets it, as the Secret Service may take seconds.
class SlowKeyring final : public platform::UserDataKeyStore {
public:
    base::Result<std::optional<platform::UserDataKey>> find_key() override {
        wait_for_release();
        return std::optional<platform::UserDataKey>(key_);
    }
    base::Result<platform::UserDataKey> find_or_make_key() override {
        wait_for_release();
        return key_;
    }
    std::string_view kind() const override { return "slow"; }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    void wait_for_release() {
        std::unique_lock lock(mutex_);
        asked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool asked_ = false;
    platform::UserDataKey key_{platform::UserDataKey::Bytes{1, 2, 3}};
};

TEST(CachedKeyStore, TheWindowsThreadNeverWaitsForTheKeyring) {
    auto keyring = std::make_shared<SlowKeyring>();
    auto keys = std::make_shared<CachedKeyStore>(
        [keyring]() -> std::unique_ptr<platform::UserDataKeyStore> {
            struct Forward final : platform::UserDataKeyStore {
                std::shared_ptr<SlowKeyring> to;
                base::Result<std::optional<platform::UserDataKey>> find_key() override { return to->find_key(); }
                base::Result<platform::UserDataKey> find_or_make_key() override { return to->find_or_make_key(); }
                std::string_view kind() const override { return "forward"; }
            };
            auto forward = std::make_unique<Forward>();
            forward->to = keyring;
            return forward;
        },
        may_wait_for_user_key);

    // A token file of the right form, so reading it needs the key.
    const auto dir = std::filesystem::temp_directory_path() / ("cached-key-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    {
        CredentialFiles writer(dir, std::make_shared<platform::FakeUserDataKeyStore>());
        ASSERT_TRUE(writer.save_token({"tok", "1"}));
    }

    std::future<base::Result<std::optional<platform::UserDataKey>>> start_up;
    std::future<std::pair<base::Result<std::optional<platform::UserDataKey>>, std::optional<OverlayToken>>> windows;
    // Whatever happens below, the keyring answers in the end, so no thread stays behind.
    struct Release {
        std::shared_ptr<SlowKeyring> keyring;
        ~Release() { keyring->release(); }
    } release{keyring};

    // The start-up thread looks for the key and waits in the keyring.
    start_up = std::async(std::launch::async, [keys] {
        base::set_current_thread_name("vornpilot_key_load");
        return keys->find_key();
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!keyring->asked() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(keyring->asked());

    // Meanwhile the windows' thread reads a credential file: it is told at once, without waiting.
    windows = std::async(std::launch::async, [keys, dir] {
        base::set_current_thread_name("main");
        CredentialFiles files(dir, keys);
        return std::make_pair(keys->find_key(), files.load_token());
    });
    ASSERT_EQ(windows.wait_for(10s), std::future_status::ready) << "the windows' thread waited on the keyring";
    const auto [found, token] = windows.get();
    EXPECT_FALSE(found.has_value());
    if (!found) {
        EXPECT_EQ(found.error(), "user key not ready");
    }
    EXPECT_FALSE(token.has_value());

    keyring->release();
    ASSERT_TRUE(start_up.get().has_value());
    // Once known, the key is everybody's, the windows' thread included.
    auto later = std::async(std::launch::async, [keys] {
        base::set_current_thread_name("main");
        return keys->find_or_make_key();
    });
    const auto key = later.get();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->bytes()[1], 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
