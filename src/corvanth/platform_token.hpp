#pragma once
// The platform token in the local data folder, protected for the current user. Every way the
// file can be unusable (missing, unreadable, made under another key, changed, plain) reads as
// no token; nothing here logs. Saves and removals count a generation, so a request made with a
// token can tell afterwards whether that token is still the stored one.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/user_data.hpp"

namespace thevorn_overlay_lib::corvanth {

inline constexpr const char* kPlatformTokenFile = "thevornzandri_auth_token.bin";

// A token as read, with the generation that was current when it was read.
struct LoadedToken {
    std::string token;
    std::uint64_t generation = 0;
};

class PlatformTokenStore {
public:
    PlatformTokenStore(std::filesystem::path local_data_dir, std::shared_ptr<platform::UserDataKeyStore> keys);

    std::optional<std::string> load_platform_token() const;
    // The token with the generation it belongs to.
    std::optional<LoadedToken> load_with_generation() const;
    // Written through a temporary file (mode 0600), fsync and rename, so a cut write leaves the
    // previous file whole.
    base::Status save_platform_token(const std::string& token);
    // A missing file counts as removed.
    base::Status delete_platform_token();
    // Removes the file only while `generation` is still current: a late answer about an old
    // token must not remove a newer sign-in.
    base::Status delete_if_current(std::uint64_t generation);

    std::uint64_t generation() const { return generation_.load(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
    std::shared_ptr<platform::UserDataKeyStore> keys_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace thevorn_overlay_lib::corvanth
