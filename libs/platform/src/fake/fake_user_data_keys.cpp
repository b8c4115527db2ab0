/*
 * Keeps at most one user key in memory, generated by the first find_or_make_key and returned until
 * lose_key drops it. An error set through fail_with makes both lookups fail but leaves the key in
 * place, to be found again once the error is cleared.
 */
#include "platform/user_data.hpp"

namespace platform {

base::Result<std::optional<UserDataKey>> FakeUserDataKeyStore::find_key() {
    std::lock_guard lock(mutex_);
    if (error_) return base::fail(*error_);
    return key_;
}

base::Result<UserDataKey> FakeUserDataKeyStore::find_or_make_key() {
    std::lock_guard lock(mutex_);
    if (error_) return base::fail(*error_);
    if (!key_) {
        auto made = UserDataKey::generate();
        if (!made) return base::fail(made.error());
        key_ = *made;
        ++keys_made_;
    }
    return *key_;
}

void FakeUserDataKeyStore::lose_key() {
    std::lock_guard lock(mutex_);
    key_.reset();
}

void FakeUserDataKeyStore::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::size_t FakeUserDataKeyStore::keys_made() const {
    std::lock_guard lock(mutex_);
    return keys_made_;
}

}  // namespace platform
