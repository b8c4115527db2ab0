#pragma once
// The platform token in the local data folder, protected for the current user. Every way the
// file can be unusable (missing, unreadable, made under another key, changed, plain) reads as
// no token; nothing here logs. Saves and removals count a generation, so a request made with a
// token can tell afterwards whether that token is still the stored one.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

    // Whether a usable token is stored, as far as that is known without reading the file or
    // asking the key store (for callers that must not wait): false without a file; what the
    // last read found while the file is still the one it read; none when it changed since or
    // was never read.
    std::optional<bool> token_known() const;

private:
    // Which file the path names now: device, inode, size, modification and change times.
    using FileMark = std::array<std::int64_t, 7>;
    static std::optional<FileMark> mark_of(const std::filesystem::path& path);
    void remember_read(const std::optional<FileMark>& mark, bool usable) const;

    std::filesystem::path dir_;
    std::filesystem::path path_;
    std::shared_ptr<platform::UserDataKeyStore> keys_;
    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex read_mutex_;
    mutable std::optional<std::pair<FileMark, bool>> last_read_;
};

}  // namespace thevorn_overlay_lib::corvanth
