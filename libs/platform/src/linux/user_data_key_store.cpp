/*
 * Chooses where the user's key is kept: the desktop's Secret Service when the options allow it and
 * it answers a probe in time, otherwise a key file in the given folder.
 */
#include "key_file_store.hpp"
#include "platform/user_data.hpp"
#include "secret_service_store.hpp"

namespace platform {

std::unique_ptr<UserDataKeyStore> open_user_data_key_store(const std::filesystem::path& local_data_dir,
                                                           const UserDataKeyStoreOptions& options) {
    // The choice is made once, here: should the service stop answering later, the returned store
    // reports failures and does not turn to the file.
    if (options.use_secret_service && detail::secret_service_answers(options.secret_service_timeout)) {
        return std::make_unique<detail::SecretServiceStore>(options.product, options.secret_service_timeout,
                                                            local_data_dir);
    }
    return std::make_unique<detail::KeyFileStore>(local_data_dir);
}

std::unique_ptr<UserDataKeyStore> open_user_data_key_file(const std::filesystem::path& local_data_dir) {
    return std::make_unique<detail::KeyFileStore>(local_data_dir);
}

}  // namespace platform
