#pragma once
// The user's key as an item of the desktop's Secret Service (the login keyring), under a schema
// of our own whose "product" attribute names the product. Every call to the service is bounded
// by a timeout, so a bus that does not answer or a prompt nobody sees cannot hang the caller.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "key_file_store.hpp"
#include "platform/user_data.hpp"

namespace platform::detail {

// Whether a Secret Service answers on the session bus within `timeout` (running, or started on
// demand by the bus). Without a session bus address (and no bus socket in XDG_RUNTIME_DIR) the
// answer is no at once.
bool secret_service_answers(std::chrono::milliseconds timeout);

class SecretServiceStore final : public UserDataKeyStore {
public:
    // `local_data_dir`: a key file made there while no Secret Service answered is still found,
    // and its lock serialises first uses across processes.
    SecretServiceStore(std::string product, std::chrono::milliseconds timeout, std::filesystem::path local_data_dir);

    base::Result<std::optional<UserDataKey>> find_key() override;
    base::Result<UserDataKey> find_or_make_key() override;
    std::string_view kind() const override { return "secret-service"; }

private:
    struct ServiceRead;
    base::Result<ServiceRead> look_up();
    base::Status store(const UserDataKey& key);
    // The key in the service, else in a key file; nothing when neither holds a usable one.
    base::Result<std::optional<UserDataKey>> find_existing();

    std::string product_;
    std::chrono::milliseconds timeout_;
    KeyFileStore key_file_;
};

}  // namespace platform::detail
