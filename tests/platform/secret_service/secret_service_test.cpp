// The user's key in a real Secret Service: gnome-keyring, started unlocked on a session bus of
// the test's own by with_keyring.sh. The test looks into the keyring through libsecret itself.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "../user_data_test_support.hpp"
#include "platform/user_data.hpp"

namespace {

namespace fs = std::filesystem;
using platform::protect_user_data;
using platform::unprotect_user_data;
using platform::UserDataKeyStore;
using user_data_test::TempFolder;

const std::string kToken = R"({"token":"tok_secret_service"})";

// The item as other tools of the desktop see it (a keyring browser, secret-tool).
const SecretSchema kSchema = {
    "org.thevornzandri.Overlay.UserDataKey",
    SECRET_SCHEMA_NONE,
    {{"product", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

// What the service holds for `product`; nothing when it holds no item.
std::optional<std::string> stored_secret(const std::string& product) {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(&kSchema, nullptr, &error, "product", product.c_str(), nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    if (!text) return std::nullopt;
    std::string secret = text;
    secret_password_free(text);
    return secret;
}

// Counted by object path: item objects made by a blocking libsecret call would outlive the
// call's private main context, and their cleanup with it.
std::size_t stored_items(const std::string& product) {
    GError* error = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_NE(service, nullptr) << (error ? error->message : "");
    if (!service) {
        g_error_free(error);
        return 0;
    }
    GHashTable* attributes = secret_attributes_build(&kSchema, "product", product.c_str(), nullptr);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    secret_service_search_for_dbus_paths_sync(service, &kSchema, attributes, nullptr, &unlocked, &locked, &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    const std::size_t count = (unlocked ? g_strv_length(unlocked) : 0) + (locked ? g_strv_length(locked) : 0);
    g_strfreev(unlocked);
    g_strfreev(locked);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return count;
}

void store_secret(const std::string& product, const std::string& secret) {
    GError* error = nullptr;
    secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "planted", secret.c_str(), nullptr, &error,
                               "product", product.c_str(), nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
}

void clear_secret(const std::string& product) {
    GError* error = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &error, "product", product.c_str(), nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
}

class SecretServiceKeys : public testing::Test {
protected:
    // Each test has a product name of its own, so their items never meet.
    std::string product() const {
        return std::string("TheVornZandriOverlayTest.") + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    fs::path local(const std::string& name = "local") const { return temp_.path() / name; }
    std::unique_ptr<UserDataKeyStore> open(const std::string& folder = "local") const {
        return platform::open_user_data_key_store(local(folder), {.product = product()});
    }

    TempFolder temp_;
};

TEST_F(SecretServiceKeys, HoldsTheKeyAndNoKeyFileIsMade) {
    auto keys = open();
    ASSERT_EQ(keys->kind(), "secret-service");
    EXPECT_FALSE(stored_secret(product()));
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob) << blob.error();
    auto plain = unprotect_user_data(*keys, *blob);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(std::string(plain->begin(), plain->end()), kToken);

    auto secret = stored_secret(product());
    ASSERT_TRUE(secret);
    EXPECT_THAT(*secret, testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(stored_items(product()), 1u);
    EXPECT_FALSE(fs::exists(local() / platform::kUserDataKeyFolder / platform::kUserDataKeyFile));
}

TEST_F(SecretServiceKeys, ExistingKeyIsFoundBeforeOneIsMade) {
    auto blob = protect_user_data(*open("first"), kToken);
    ASSERT_TRUE(blob) << blob.error();
    const auto secret = stored_secret(product());

    // Another start, even with another local folder, finds the same key and makes none.
    auto second = open("second");
    auto plain = unprotect_user_data(*second, *blob);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(protect_user_data(*second, "again"));
    EXPECT_EQ(stored_secret(product()), secret);
    EXPECT_EQ(stored_items(product()), 1u);
}

TEST_F(SecretServiceKeys, AnotherProductsKeyFails) {
    auto blob = protect_user_data(*open(), kToken);
    ASSERT_TRUE(blob);
    auto other = platform::open_user_data_key_store(local("other"), {.product = product() + ".other"});
    ASSERT_TRUE(other->find_or_make_key());
    EXPECT_FALSE(unprotect_user_data(*other, *blob));
}

TEST_F(SecretServiceKeys, LostKeyFailsAndReadingMakesNone) {
    auto keys = open();
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob);
    clear_secret(product());

    auto plain = unprotect_user_data(*keys, *blob);
    ASSERT_FALSE(plain);
    EXPECT_THAT(plain.error(), testing::MatchesRegex(R"(.+ \(0x[0-9A-F]{8}\))"));
    auto found = keys->find_key();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    EXPECT_FALSE(stored_secret(product()));

    ASSERT_TRUE(protect_user_data(*keys, kToken));
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
}

TEST_F(SecretServiceKeys, KeyFileMadeWithoutTheServiceIsStillFound) {
    // A start with no Secret Service made the key file; the next start has the service.
    auto blob = protect_user_data(*platform::open_user_data_key_file(local()), kToken);
    ASSERT_TRUE(blob);
    auto keys = open();
    ASSERT_EQ(keys->kind(), "secret-service");
    auto plain = unprotect_user_data(*keys, *blob);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(protect_user_data(*keys, "again"));
    EXPECT_FALSE(stored_secret(product()));
}

TEST_F(SecretServiceKeys, DamagedItemIsRefusedThenReplaced) {
    store_secret(product(), "not a key");
    auto keys = open();
    EXPECT_FALSE(keys->find_key());
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_THAT(stored_secret(product()).value_or(""), testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(stored_items(product()), 1u);
    EXPECT_TRUE(unprotect_user_data(*open(), *blob));
}

TEST_F(SecretServiceKeys, FirstUsesInManyThreadsEndWithOneKey) {
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<base::Result<std::vector<std::uint8_t>>> blobs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto keys = open();
            start.arrive_and_wait();
            blobs[i] = protect_user_data(*keys, "thread " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    auto keys = open();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(blobs[i]) << blobs[i].error();
        auto plain = unprotect_user_data(*keys, *blobs[i]);
        ASSERT_TRUE(plain) << "thread " << i << ": " << plain.error();
    }
    EXPECT_EQ(stored_items(product()), 1u);
}

TEST_F(SecretServiceKeys, FirstUsesInManyProcessesEndWithOneKey) {
    constexpr int kProcesses = 6;
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < kProcesses; ++i) {
        commands.push_back({THEVORN_USER_DATA_KEY_TOOL, local().string(), product(), "process " + std::to_string(i)});
    }
    auto runs = user_data_test::run_together(commands);
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kProcesses));
    auto keys = open();
    for (int i = 0; i < kProcesses; ++i) {
        ASSERT_EQ(runs[i].status, 0) << runs[i].out;
        auto parsed = user_data_test::parse_tool_output(runs[i].out);
        ASSERT_TRUE(parsed) << runs[i].out;
        EXPECT_EQ(parsed->kind, "secret-service");
        auto plain = unprotect_user_data(*keys, parsed->blob);
        ASSERT_TRUE(plain) << "process " << i << ": " << plain.error();
        EXPECT_EQ(std::string(plain->begin(), plain->end()), "process " + std::to_string(i));
    }
    EXPECT_EQ(stored_items(product()), 1u);
    EXPECT_FALSE(fs::exists(local() / platform::kUserDataKeyFolder / platform::kUserDataKeyFile));
}

// Locking the keyring cannot be undone here (unlocking needs a prompt), so this test runs in a
// session of its own.
TEST_F(SecretServiceKeys, LockedKeyringFailsAndNoOtherKeyIsMade) {
    auto blob = protect_user_data(*open(), kToken);
    ASSERT_TRUE(blob);
    GError* error = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    // By path, so that this process holds no item objects whose cached state would go stale.
    const gchar* login[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    gchar** locked = nullptr;
    ASSERT_EQ(secret_service_lock_dbus_paths_sync(service, login, nullptr, &locked, &error), 1);
    g_strfreev(locked);
    g_object_unref(service);

    // The unlock prompt cannot be shown here; the key is there but out of reach, which is not
    // the same as no key: a key made now would hide the real one once the keyring opens.
    auto keys = open();
    auto found = keys->find_key();
    EXPECT_FALSE(found);
    auto plain = unprotect_user_data(*keys, *blob);
    ASSERT_FALSE(plain);
    EXPECT_THAT(plain.error(), testing::MatchesRegex(R"(.+ \(0x[0-9A-F]{8}\))"));
    EXPECT_FALSE(protect_user_data(*keys, kToken));
    EXPECT_FALSE(fs::exists(local() / platform::kUserDataKeyFolder / platform::kUserDataKeyFile));
    EXPECT_EQ(stored_items(product()), 1u);
}

}  // namespace
