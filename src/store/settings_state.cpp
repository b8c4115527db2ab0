/*
 * Trees sent to the channel are saved by one background thread, which waits for a quiet period so
 * that a burst of changes ends in a single write. Constructing the state starts that thread, and
 * the two then share the channel and nothing else. Closing the channel is what ends the thread:
 * the loop writes the tree it still holds and returns, while the closing side waits a bounded time
 * for that to happen.
 */
#include "store/settings_state.hpp"

#include <utility>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "store/settings.hpp"

namespace thevorn_overlay_lib::store {

// The outer loop blocks while there is nothing to save; the inner one holds one unsaved tree until
// it is written or replaced by a newer one.
void settings_writer(SettingsChannel& channel, const SettingsSaveFn& save) {
    auto logger = base::log::get("thevorn_overlay_lib::state");
    bool failing = false;  // the last save failed
    for (;;) {
        std::optional<StampedTree> first = channel.receive();
        if (!first) {
            return;
        }
        StampedTree pending = std::move(*first);
        // Counted from the sending time, not from when this thread woke: trees sent at 0 ms and
        // 1000 ms give one save, due at 2200 ms.
        base::MonoTime due = pending.sent + kSettingsSaveDelay;
        for (;;) {
            StampedTree next;
            const auto outcome = channel.receive_until(due, next);
            if (outcome == SettingsChannel::Next::Tree) {
                pending = std::move(next);
                due = pending.sent + kSettingsSaveDelay;
                continue;
            }
            if (outcome == SettingsChannel::Next::Closed) {
                (void)save(*pending.tree);
                return;
            }
            if (auto status = save(*pending.tree); !status) {
                // Kept pending and tried again until it lands, unless a newer tree comes first.
                if (!failing) {
                    logger->warn("settings save failed: {}", status.error());
                } else {
                    logger->debug("settings save failed again: {}", status.error());
                }
                failing = true;
                // The old due time has already passed, so keeping it would repeat the failing save
                // without a pause.
                due = channel.clock().mono_now() + kSettingsRetryDelay;
                continue;
            }
            if (failing) logger->info("settings saved after an earlier failure");
            failing = false;
            break;
        }
    }
}

SettingsWriterThread::SettingsWriterThread(std::shared_ptr<SettingsChannel> channel,
                                           SettingsSaveFn save)
    : channel_(std::move(channel)), shared_(std::make_shared<Shared>()) {
    if (!save) {
        save = [](const base::Json& tree) { return save_settings_file(tree); };
    }
    thread_ = base::spawn_joinable(
        "settings-writer", [channel = channel_, shared = shared_, save = std::move(save)] {
            struct MarkDone {
                Shared& shared;
                ~MarkDone() {
                    {
                        // Set under the mutex so that finish() cannot test the flag, miss this
                        // change and then sleep through the notification.
                        std::lock_guard lock(shared.mutex);
                        shared.done = true;
                    }
                    shared.cv.notify_all();
                }
            } mark{*shared};
            settings_writer(*channel, save);
        });
}

SettingsWriterThread::~SettingsWriterThread() { finish(); }

bool SettingsWriterThread::finish(std::chrono::milliseconds limit) {
    channel_->close();
    // A second call, such as the destructor's after flush_on_quit, finds no joinable thread and
    // returns at once.
    if (!thread_.joinable()) {
        return true;
    }
    bool done = false;
    {
        std::unique_lock lock(shared_->mutex);
        done = shared_->cv.wait_for(lock, limit, [&] { return shared_->done; });
    }
    if (done) {
        thread_.join();
    } else {
        // A stuck disk must not hold the quit; the thread owns what it still needs.
        thread_.detach();
    }
    return done;
}

// Members are initialised in the order of their declaration, so the channel exists before the
// writer thread that receives from it.
SettingsState::SettingsState(base::Json initial, base::Clock& clock, SettingsSaveFn save)
    : tree(std::move(initial)),
      tx(std::make_shared<SettingsChannel>(clock, kSettingsSaveDelay)),
      writer_(std::make_unique<SettingsWriterThread>(tx, std::move(save))) {
    stored_bytes_bound = tree.with([](const base::Json& value) { return base::to_pretty_json(value).size(); });
}

SettingsState::~SettingsState() = default;

bool SettingsState::flush_on_quit(std::chrono::milliseconds limit) {
    return writer_->finish(limit);
}

}  // namespace thevorn_overlay_lib::store
