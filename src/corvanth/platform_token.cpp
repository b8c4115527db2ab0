#include "corvanth/platform_token.hpp"

#include <utility>

#include "base/held_secrets.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "corvanth/auth_records.hpp"
#include "corvanth/private_file.hpp"

namespace thevorn_overlay_lib::corvanth {

PlatformTokenStore::PlatformTokenStore(std::filesystem::path local_data_dir,
                                       std::shared_ptr<platform::UserDataKeyStore> keys)
    : dir_(std::move(local_data_dir)), path_(dir_ / kPlatformTokenFile), keys_(std::move(keys)) {}

std::optional<std::string> PlatformTokenStore::load_platform_token() const {
    auto loaded = load_with_generation();
    if (!loaded) return std::nullopt;
    return std::move(loaded->token);
}

std::optional<LoadedToken> PlatformTokenStore::load_with_generation() const {
    // A save or removal between the two reads of the generation may have given us either file;
    // read again so the pair always matches.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto before = generation_.load();
        auto bytes = base::read_file(path_);
        if (!bytes || !keys_) return std::nullopt;
        auto plain = platform::unprotect_user_data(*keys_, *bytes);
        if (!plain) return std::nullopt;
        auto stored = read_stored_token(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
        if (!stored) return std::nullopt;
        if (generation_.load() == before) {
            base::remember_secret(stored->token);
            return LoadedToken{std::move(stored->token), before};
        }
    }
    return std::nullopt;
}

base::Status PlatformTokenStore::save_platform_token(const std::string& token) {
    if (!keys_) return base::fail("no key store");
    const auto text = base::to_compact_json(write_stored_token(StoredToken{token}));
    auto protected_bytes = platform::protect_user_data(*keys_, text);
    if (!protected_bytes) return base::fail(std::move(protected_bytes.error()));
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return base::fail(ec.message());
    auto written = write_private_file(path_, *protected_bytes);
    if (written) {
        base::remember_secret(token);
        generation_.fetch_add(1);
    }
    return written;
}

base::Status PlatformTokenStore::delete_platform_token() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    generation_.fetch_add(1);
    if (ec) return base::fail(ec.message());
    return base::ok();
}

base::Status PlatformTokenStore::delete_if_current(std::uint64_t generation) {
    if (generation_.load() != generation) return base::ok();
    return delete_platform_token();
}

}  // namespace thevorn_overlay_lib::corvanth
