#pragma once
// The user's key in a file: <local data>/keys/user_data.key, the file 0600 and the folder 0700,
// both owned by the user. A link or a foreign or damaged entry is never used as the key.
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/user_data.hpp"

namespace platform::detail {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class KeyFileStore final : public UserDataKeyStore {
public:
    explicit KeyFileStore(std::filesystem::path local_data_dir);

    base::Result<std::optional<UserDataKey>> find_key() override;
    base::Result<UserDataKey> find_or_make_key() override;
    std::string_view kind() const override { return "key-file"; }

    // An exclusive lock on the key folder, held while a key is looked for and made, so that
    // first uses in several threads or processes make one key between them. The folder is
    // made when missing. The lock ends with the returned descriptor.
    base::Result<UniqueFd> lock_for_making();
    // find_or_make_key for a caller that holds the lock of lock_for_making.
    base::Result<UserDataKey> find_or_make_key_locked();

private:
    // The key folder, made (or a link in its place replaced) when `create`; nothing when it is
    // missing and not to be made.
    base::Result<std::optional<UniqueFd>> open_folder(bool create);
    base::Result<UserDataKey> make_key_in(int folder);

    // The key last read or made, with what the file's status was then: while one look at the
    // file shows the same file unchanged, the key is not read again.
    struct Known {
        UserDataKey key;
        struct stat status {};
    };
    std::optional<UserDataKey> known_key();
    void remember(const UserDataKey& key, const struct stat& status);

    std::filesystem::path local_data_dir_;
    std::filesystem::path folder_path_;
    std::filesystem::path key_path_;
    std::mutex known_mutex_;  // guards known_ only, never held across file access
    std::optional<Known> known_;
};

}  // namespace platform::detail
