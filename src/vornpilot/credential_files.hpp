#pragma once
// The tracking service's two credentials on disk, each protected for the current user and
// written through a 0600 temporary file: the overlay token ("vornpilot_token.bin") and the
// cookie jar ("vornpilot_cookies.bin", one cookie header per site address). A file that cannot
// be read, unprotected or parsed reads as absent; nothing here logs.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/user_data.hpp"

namespace thevorn_overlay_lib::vornpilot {

inline constexpr const char* kTokenFileName = "vornpilot_token.bin";
inline constexpr const char* kCookieJarFileName = "vornpilot_cookies.bin";

struct OverlayToken {
    std::string token;
    std::string steam_id;  // may be empty
    bool operator==(const OverlayToken&) const = default;
};

// {"token":…,"steam_id":…} (both required texts, no key twice, other keys ignored) or the
// array of the two texts; white space only after the value.
base::Result<OverlayToken> read_overlay_token(std::string_view text);
std::string write_overlay_token(const OverlayToken& token);

using CookieJar = std::map<std::string, std::string>;
// A JSON object whose members are all texts.
base::Result<CookieJar> read_cookie_jar(std::string_view text);

// Registers a cookie header and each of its values as held secrets (kept out of crash reports).
void remember_cookie(std::string_view header);

class CredentialFiles {
public:
    CredentialFiles(std::filesystem::path local_data_dir, std::shared_ptr<platform::UserDataKeyStore> keys);

    std::optional<OverlayToken> load_token() const;
    base::Status save_token(const OverlayToken& token);
    // A missing file counts as deleted.
    base::Status delete_token();

    CookieJar load_jar() const;
    std::optional<std::string> cookie_for(const std::string& address) const;
    // Each change reads, changes and writes the jar under one lock, so two sign-ins at once
    // both keep their address. A jar that is there but cannot be read (not unprotected, not
    // parsed) is moved aside first ("<name>.corrupt-<time>"), never replaced.
    base::Status set_cookie(const std::string& address, const std::string& cookie);
    // Rewrites the jar also when the address was not in it.
    base::Status remove_cookie(const std::string& address);

    std::filesystem::path token_path() const { return dir_ / kTokenFileName; }
    std::filesystem::path jar_path() const { return dir_ / kCookieJarFileName; }

private:
    struct JarRead {
        CookieJar jar;
        bool unreadable = false;  // a file is there that gave no jar
    };
    JarRead read_jar() const;
    base::Result<CookieJar> jar_for_change();
    std::optional<std::string> read_plain(const std::filesystem::path& path) const;
    base::Status write_protected(const std::filesystem::path& path, std::string_view plain);
    base::Status save_jar(const CookieJar& jar);

    std::filesystem::path dir_;
    std::shared_ptr<platform::UserDataKeyStore> keys_;
    std::mutex jar_mutex_;
};

// A key store opened at its first use and remembering the key once found or made, so only the
// first use (which setup starts off the main thread) may wait on the desktop's Secret Service.
// A caller that must not wait (`may_wait` false: the main thread) never does: until the key is
// known it gets "user key not ready" at once, whoever is looking for the key meanwhile.
class CachedKeyStore final : public platform::UserDataKeyStore {
public:
    using Opener = std::function<std::unique_ptr<platform::UserDataKeyStore>()>;
    explicit CachedKeyStore(Opener open, std::function<bool()> may_wait = {})
        : open_(std::move(open)), may_wait_(std::move(may_wait)) {}
    base::Result<std::optional<platform::UserDataKey>> find_key() override;
    base::Result<platform::UserDataKey> find_or_make_key() override;
    std::string_view kind() const override { return "cached"; }

private:
    platform::UserDataKeyStore& inner();
    std::optional<platform::UserDataKey> known();
    bool may_wait() const { return !may_wait_ || may_wait_(); }

    Opener open_;
    std::function<bool()> may_wait_;
    std::mutex mutex_;         // the key, for one short look
    std::mutex look_mutex_;    // the inner store, held through its slow calls
    std::unique_ptr<platform::UserDataKeyStore> inner_;
    std::optional<platform::UserDataKey> key_;
};

// Whether the calling thread may wait on the desktop's key store: every thread but the one that
// runs the windows ("main").
bool may_wait_for_user_key();

}  // namespace thevorn_overlay_lib::vornpilot
