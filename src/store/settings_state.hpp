#pragma once
// The settings part of the application state: the tree behind its own lock, the sending end
// of the settings channel, and the writer thread that saves what arrives there.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "store/settings_channel.hpp"

namespace thevorn_overlay_lib::store {

// The writer waits this long after the newest tree before saving it.
inline constexpr std::chrono::nanoseconds kSettingsSaveDelay = std::chrono::milliseconds(1200);
// After a failed save, the same tree is saved again this long after, until it lands.
inline constexpr std::chrono::nanoseconds kSettingsRetryDelay = std::chrono::seconds(5);

using SettingsSaveFn = std::function<base::Status(const base::Json&)>;

// Body of the writer thread: saves the newest tree once kSettingsSaveDelay passes without a
// newer one; on close saves what is pending and returns. The default save is
// `save_settings_file`; a failed periodic save is logged and tried again every
// kSettingsRetryDelay until it lands or a newer tree replaces it; a failed final save is
// dropped.
void settings_writer(SettingsChannel& channel, const SettingsSaveFn& save);

// The writer thread with a bounded flush on shutdown.
class SettingsWriterThread {
public:
    SettingsWriterThread(std::shared_ptr<SettingsChannel> channel, SettingsSaveFn save);
    ~SettingsWriterThread();
    SettingsWriterThread(const SettingsWriterThread&) = delete;
    SettingsWriterThread& operator=(const SettingsWriterThread&) = delete;

    // Closes the channel and waits up to `limit` for the pending save. True when the thread
    // finished in time (it is then joined); otherwise it is left to finish on its own.
    bool finish(std::chrono::milliseconds limit = std::chrono::seconds(2));

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    std::shared_ptr<SettingsChannel> channel_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

struct SettingsState {
    // Loads nothing: `tree` is the document to start from (normally `load_settings()`).
    // Starts the writer thread on `clock` with `save` (default: `save_settings_file`).
    explicit SettingsState(base::Json tree, base::Clock& clock = base::system_clock(),
                           SettingsSaveFn save = {});
    ~SettingsState();
    SettingsState(const SettingsState&) = delete;
    SettingsState& operator=(const SettingsState&) = delete;

    // On quit: closes the channel and waits at most 2 s for the last save.
    bool flush_on_quit(std::chrono::milliseconds limit = std::chrono::seconds(2));

    // The document; its lock is held for a read, a merge or a copy only (readers: settings_view).
    base::Guarded<base::Json> tree;
    // At least the size of the tree's stored text; read and changed under the tree's lock only.
    std::size_t stored_bytes_bound = 0;
    // Length of the last "settings://changed" text: the room the next one is written into.
    std::atomic<std::size_t> event_text_bytes{0};
    std::shared_ptr<SettingsChannel> tx;

private:
    std::unique_ptr<SettingsWriterThread> writer_;
};

}  // namespace thevorn_overlay_lib::store
