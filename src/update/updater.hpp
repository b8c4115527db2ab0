#pragma once
// The self-update: the signed manifest check, and the install that downloads and verifies the
// new executable, swaps it in atomically, starts it and leaves once it reports a good start,
// rolling the swap back when it does not.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/ed25519.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"
#include "update/manifest.hpp"

namespace thevorn_overlay_lib::update {

inline constexpr std::string_view kManifestPath = "/downloads/overlay/version.json";
inline constexpr std::string_view kSignaturePath = "/downloads/overlay/version.json.sig";
inline constexpr std::uint64_t kMinExecutableBytes = 1000000;

struct UpdaterConfig {
    std::string platform_origin;  // no trailing "/"
    std::string tracker_origin;   // the sibling site's origin, also allowed for downloads
    base::Ed25519PublicKey public_key{};
    std::filesystem::path exe_path;  // empty: the running executable
    std::chrono::milliseconds check_timeout{std::chrono::seconds(12)};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(180)};
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(180)};
    std::chrono::milliseconds download_timeout{std::chrono::minutes(30)};
    std::chrono::milliseconds start_wait{std::chrono::seconds(30)};
    // Right before the new program starts: the settings flushed, the single-instance guard
    // released. Right after a roll-back: the guard taken back.
    std::function<void()> before_relaunch;
    std::function<void()> after_rollback;
    // Leaves the process once the new program runs (default: flush output, exit code 0).
    std::function<void()> leave;
    // Test seam: the swap's second step (the rename of the new file over the path).
    std::function<int(const char* from, const char* to)> rename_file;
};

// A client whose connect, send and receive limit is `timeout`; "http-client: {}" on failure.
base::Result<base::http::Client> updater_http_client(std::chrono::milliseconds timeout);

// "\x7fELF" of this machine's type, at least 1,000,000 bytes.
base::Status verify_downloaded_exe(const std::filesystem::path& path);

class Updater {
public:
    explicit Updater(UpdaterConfig config);

    // Removes "exe.old", fetches and checks the signed manifest, compares the versions.
    UpdateStatus check_for_update();
    // On success the process has left through `leave` (a test's `leave` may return: then ok).
    base::Status install_update();
    void remove_old_exe();

private:
    base::Result<std::filesystem::path> exe_path() const;
    base::Status install_locked();
    bool download_allowed(const std::string& url) const;

    UpdaterConfig config_;
    std::atomic<bool> installing_{false};
};

}  // namespace thevorn_overlay_lib::update
