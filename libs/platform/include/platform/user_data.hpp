#pragma once
// Protection of small secrets (tokens, cookies) for the current user: only this user on this
// machine can turn a protected blob back into its bytes.
//
// A blob is AES-256-GCM under one key per user: magic "TVPD", version 1, a fresh 12-byte nonce,
// the ciphertext and the 16-byte tag; magic and version are authenticated too. The key lives in
// the desktop's Secret Service when one answers, else in a key file readable by the user only.
// Nothing here writes a protected file, logs or retries: the callers own their files.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace platform {

// The 256-bit key; wiped when it goes out of scope.
class UserDataKey {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<std::uint8_t, kSize>;

    UserDataKey() = default;
    explicit UserDataKey(const Bytes& bytes) : bytes_(bytes) {}
    UserDataKey(const UserDataKey&) = default;
    UserDataKey& operator=(const UserDataKey&) = default;
    ~UserDataKey();

    // A new key from the system's random source.
    static base::Result<UserDataKey> generate();

    const Bytes& bytes() const { return bytes_; }
    bool operator==(const UserDataKey& other) const = default;

private:
    Bytes bytes_{};
};

// Where the user's key is kept. Implementations may be used from any thread.
class UserDataKeyStore {
public:
    virtual ~UserDataKeyStore() = default;
    // The stored key, or nothing when none has been made (or it was lost). Never makes one.
    virtual base::Result<std::optional<UserDataKey>> find_key() = 0;
    // The stored key; only when none exists is one made and stored. Concurrent first uses, in
    // this process or in others on the same store, all end with the same key.
    virtual base::Result<UserDataKey> find_or_make_key() = 0;
    // Which kind of store this is ("secret-service", "key-file", "fake"), for the start-up log.
    virtual std::string_view kind() const = 0;
};

// `data` protected for the current user (the key is made on first use), or an error text of
// the form "<message> (0x<8 upper-case hex digits>)".
base::Result<std::vector<std::uint8_t>> protect_user_data(UserDataKeyStore& keys,
                                                          std::span<const std::uint8_t> data);
base::Result<std::vector<std::uint8_t>> protect_user_data(UserDataKeyStore& keys, std::string_view data);

// The bytes that `protect_user_data` was given, or an error text of the same form when `blob`
// is not a blob of ours, was changed or cut, was made under another key, or the key is gone.
base::Result<std::vector<std::uint8_t>> unprotect_user_data(UserDataKeyStore& keys,
                                                            std::span<const std::uint8_t> blob);
base::Result<std::vector<std::uint8_t>> unprotect_user_data(UserDataKeyStore& keys, std::string_view blob);

struct UserDataKeyStoreOptions {
    // Names the product in the Secret Service item (attribute "product") and its label.
    std::string product;
    // Bound on each Secret Service call, including the look for the service itself.
    std::chrono::milliseconds secret_service_timeout{std::chrono::seconds(10)};
    // Off: the key file only (no D-Bus traffic at all).
    bool use_secret_service = true;
};

// The name of the key folder under the local data folder, and of the key file in it.
inline constexpr const char* kUserDataKeyFolder = "keys";
inline constexpr const char* kUserDataKeyFile = "user_data.key";

// The Secret Service of the session when it answers within the timeout (an existing key file
// under `local_data_dir` is still found before a key is made there), else the key file
// `local_data_dir`/keys/user_data.key (file 0600, folder 0700, links replaced, modes tightened).
std::unique_ptr<UserDataKeyStore> open_user_data_key_store(const std::filesystem::path& local_data_dir,
                                                           const UserDataKeyStoreOptions& options);

// The key file store alone.
std::unique_ptr<UserDataKeyStore> open_user_data_key_file(const std::filesystem::path& local_data_dir);

// A key in memory for tests.
class FakeUserDataKeyStore final : public UserDataKeyStore {
public:
    base::Result<std::optional<UserDataKey>> find_key() override;
    base::Result<UserDataKey> find_or_make_key() override;
    std::string_view kind() const override { return "fake"; }

    // The key is forgotten, as when the user's keyring is reset.
    void lose_key();
    // While set, every call fails with this text (a locked or broken key store).
    void fail_with(std::optional<std::string> error);
    // Number of keys made so far.
    std::size_t keys_made() const;

private:
    mutable std::mutex mutex_;
    std::optional<UserDataKey> key_;
    std::optional<std::string> error_;
    std::size_t keys_made_ = 0;
};

}  // namespace platform
