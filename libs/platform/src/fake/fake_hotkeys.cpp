/*
 * Simulates a hotkey table that several registrars share. The desk maps each pair of modifiers and
 * key to its holder's queue and id, and a registrar adds and removes entries under its own queue.
 * A press looks up the holder and pushes the id onto that queue, where wait_hotkey picks it up.
 * The desk's mutex guards the table, and each queue has a mutex of its own. Key state is a
 * separate set of pressed keys, not touched by presses on the desk.
 */
#include "platform/hotkeys.hpp"

namespace platform {

class FakeHotkeyRegistrar final : public HotkeyRegistrar {
public:
    explicit FakeHotkeyRegistrar(std::shared_ptr<FakeHotkeyDesk> desk)
        : desk_(std::move(desk)), queue_(std::make_shared<FakeHotkeyDesk::Queue>()) {}
    ~FakeHotkeyRegistrar() override {
        std::lock_guard lock(desk_->mutex_);
        // The table's entries share ownership of the queue, so without this the combinations would
        // stay taken after the registrar is gone.
        std::erase_if(desk_->held_, [&](const auto& entry) { return entry.second.first == queue_; });
    }

    base::Status register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        std::lock_guard lock(desk_->mutex_);
        ++desk_->registrations_;
        // After fail_next(2) the next two attempts are refused, even for a free combination, and
        // both count as registrations.
        if (desk_->fail_next_ > 0) {
            --desk_->fail_next_;
            return base::fail("refused");
        }
        // MOD_NOREPEAT is no part of the identity: the same combination with and without it
        // collides.
        const auto key = std::make_pair(modifiers & ~MOD_NOREPEAT, vk);
        if (desk_->held_.contains(key)) return base::fail("held by another client");
        desk_->held_[key] = {queue_, id};
        return base::ok();
    }

    void unregister_hotkey(int id) override {
        std::lock_guard lock(desk_->mutex_);
        std::erase_if(desk_->held_, [&](const auto& entry) {
            return entry.second.first == queue_ && entry.second.second == id;
        });
    }

    std::optional<int> wait_hotkey() override {
        std::unique_lock lock(queue_->mutex);
        queue_->cv.wait(lock, [&] { return queue_->quit || !queue_->pressed.empty(); });
        // Quit wins over ids still queued, and the flag stays set, so later waits return at once
        // as well.
        if (queue_->quit) return std::nullopt;
        const int id = queue_->pressed.front();
        queue_->pressed.pop_front();
        return id;
    }

    void post_quit() override {
        std::lock_guard lock(queue_->mutex);
        queue_->quit = true;
        queue_->cv.notify_all();
    }

private:
    std::shared_ptr<FakeHotkeyDesk> desk_;
    std::shared_ptr<FakeHotkeyDesk::Queue> queue_;
};

std::unique_ptr<HotkeyRegistrar> FakeHotkeyDesk::open_registrar() {
    // shared_from_this needs the desk to be owned by a shared_ptr already; otherwise it throws.
    return std::make_unique<FakeHotkeyRegistrar>(shared_from_this());
}

bool FakeHotkeyDesk::press(std::uint32_t modifiers, std::uint32_t vk) {
    std::shared_ptr<Queue> queue;
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = held_.find({modifiers & ~MOD_NOREPEAT, vk});
        // A null queue marks a combination taken by hold_elsewhere, which has nobody here to
        // notify.
        if (it == held_.end() || !it->second.first) return false;
        queue = it->second.first;
        id = it->second.second;
    }
    // The desk's lock is released by now, so the two locks are never nested here; the copied
    // pointer keeps the queue alive if its registrar goes away in between.
    std::lock_guard lock(queue->mutex);
    queue->pressed.push_back(id);
    queue->cv.notify_all();
    return true;
}

void FakeHotkeyDesk::hold_elsewhere(std::uint32_t modifiers, std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    // Replaces a registrar's entry if there is one, and that registrar then gets no more presses
    // of it.
    held_[{modifiers & ~MOD_NOREPEAT, vk}] = {nullptr, 0};
}

void FakeHotkeyDesk::fail_next(int count) {
    std::lock_guard lock(mutex_);
    fail_next_ = count;
}

std::size_t FakeHotkeyDesk::held_count() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& entry : held_) count += entry.second.first ? 1 : 0;
    return count;
}

std::optional<int> FakeHotkeyDesk::held_id(std::uint32_t modifiers, std::uint32_t vk) const {
    std::lock_guard lock(mutex_);
    auto it = held_.find({modifiers & ~MOD_NOREPEAT, vk});
    if (it == held_.end() || !it->second.first) return std::nullopt;
    return it->second.second;
}

std::size_t FakeHotkeyDesk::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

bool FakeKeyState::is_down(std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    return down_.contains(vk);
}

void FakeKeyState::set_down(std::uint32_t vk, bool down) {
    std::lock_guard lock(mutex_);
    if (down) {
        down_.insert(vk);
    } else {
        down_.erase(vk);
    }
}

void FakeKeyState::release_all() {
    std::lock_guard lock(mutex_);
    down_.clear();
}

}  // namespace platform
