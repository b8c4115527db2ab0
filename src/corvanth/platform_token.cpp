/*
 * Stores one token as protected JSON in a single file and reads it back. Saving serialises,
 * protects, then writes; loading goes the other way, and a failure at any step gives no token.
 * Successful saves and all removals raise generation_, which loads hand out with the token and
 * delete_if_current compares. Loads and saves also note which file they saw and whether it was
 * usable, so token_known can answer from a stat call alone.
 */
#include "corvanth/platform_token.hpp"

#include <sys/stat.h>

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
        // Taken before the read: a file replaced meanwhile shows as changed at the next look.
        const auto mark = mark_of(path_);
        auto bytes = base::read_file(path_);
        // For a missing file the mark is empty and nothing is remembered; token_known reports that
        // case as false by itself.
        if (!bytes || !keys_) {
            remember_read(mark, false);
            return std::nullopt;
        }
        auto plain = platform::unprotect_user_data(*keys_, *bytes);
        auto stored = plain ? read_stored_token(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()))
                            : base::Result<StoredToken>(base::fail(plain.error()));
        if (!stored) {
            remember_read(mark, false);
            return std::nullopt;
        }
        // A changed generation discards this read and starts another; after four such rounds the
        // result is no token, and nothing is remembered.
        if (generation_.load() == before) {
            remember_read(mark, true);
            base::remember_secret(stored->token);
            return LoadedToken{std::move(stored->token), before};
        }
    }
    return std::nullopt;
}

std::optional<PlatformTokenStore::FileMark> PlatformTokenStore::mark_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // Change time is part of the mark because a program can set the modification time back but not
    // this one. A rename over the path usually shows up as another inode as well.
    return FileMark{static_cast<std::int64_t>(info.st_dev),          static_cast<std::int64_t>(info.st_ino),
                    static_cast<std::int64_t>(info.st_size),         static_cast<std::int64_t>(info.st_mtim.tv_sec),
                    static_cast<std::int64_t>(info.st_mtim.tv_nsec), static_cast<std::int64_t>(info.st_ctim.tv_sec),
                    static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

void PlatformTokenStore::remember_read(const std::optional<FileMark>& mark, bool usable) const {
    if (!mark) return;
    std::lock_guard lock(read_mutex_);
    last_read_ = std::make_pair(*mark, usable);
}

std::optional<bool> PlatformTokenStore::token_known() const {
    const auto mark = mark_of(path_);
    if (!mark) return false;
    std::lock_guard lock(read_mutex_);
    if (!last_read_ || last_read_->first != *mark) return std::nullopt;
    return last_read_->second;
}

base::Status PlatformTokenStore::save_platform_token(const std::string& token) {
    if (!keys_) return base::fail("no key store");
    const auto text = base::to_compact_json(write_stored_token(StoredToken{token}));
    // Protected before the disk is touched, so a key store failure leaves the folder and the old
    // file as they were.
    auto protected_bytes = platform::protect_user_data(*keys_, text);
    if (!protected_bytes) return base::fail(std::move(protected_bytes.error()));
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return base::fail(ec.message());
    auto written = write_private_file(path_, *protected_bytes);
    if (written) {
        base::remember_secret(token);
        generation_.fetch_add(1);
        remember_read(mark_of(path_), true);
    }
    return written;
}

base::Status PlatformTokenStore::delete_platform_token() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    // Counted even when there was no file or the removal failed: a token loaded at generation 4
    // stops being current once this makes it 5.
    generation_.fetch_add(1);
    if (ec) return base::fail(ec.message());
    return base::ok();
}

base::Status PlatformTokenStore::delete_if_current(std::uint64_t generation) {
    // ok() here means only that nothing went wrong; a newer generation leaves the file in place.
    if (generation_.load() != generation) return base::ok();
    return delete_platform_token();
}

}  // namespace thevorn_overlay_lib::corvanth
