/*
 * Turns stored key texts into running hotkeys. start_hotkey_thread ends the previous thread,
 * copies the bindings out of the settings and spawns hotkey_thread_main, which registers the
 * keyboard keys, hands mouse buttons to the poller and then blocks until a quit. Presses from both
 * sources travel as action names through one ActionChannel to the dispatcher, which calls
 * run_action. Shutdown follows the same path: the posted quit ends the wait, the stop flag ends
 * the poller, and the dispatcher ends once the last Sender is gone. Poller and dispatcher are
 * detached, so shared pointers keep alive what they use.
 */
#include "app/hotkeys/threads.hpp"

#include <array>
#include <thread>
#include <utility>

#include "app/hotkeys/parser.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "app/app_log.hpp"

namespace thevorn_overlay_lib::app {
namespace {

// The dispatcher does not drop these as quick repeats: three zoom_in presses within 350 ms run
// three times.
constexpr std::array<std::string_view, 4> kRepeatExempt{"zoom_in", "zoom_out", "opacity_up", "opacity_down"};

// Refuses every registration and waits only for the quit: the thread of a program without a
// display still runs its dispatcher and poller.
class NoRegistrar final : public platform::HotkeyRegistrar {
public:
    explicit NoRegistrar(std::string reason) : reason_(std::move(reason)) {}
    base::Status register_hotkey(int, std::uint32_t, std::uint32_t) override { return base::fail(reason_); }
    void unregister_hotkey(int) override {}
    std::optional<int> wait_hotkey() override {
        std::unique_lock lock(mutex_);
        // The flag is tested before sleeping, so a quit posted before this call ends it at once
        // instead of being lost.
        cv_.wait(lock, [&] { return quit_; });
        return std::nullopt;
    }
    void post_quit() override {
        std::lock_guard lock(mutex_);
        quit_ = true;
        cv_.notify_all();
    }

private:
    std::string reason_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;
};

void pause(HotkeyContext& context, std::chrono::milliseconds duration) {
    if (context.sleep) {
        context.sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

base::Clock& clock_of(HotkeyContext& context) { return context.clock ? *context.clock : base::system_clock(); }

// A template because a body may own a move-only std::promise, which std::function could not hold.
// A failed spawn ends the process, so callers need no error path.
template <class Body>
std::thread spawn_or_die(Body body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
        base::report_panic("hotkeys", "failed to spawn thread");
        std::abort();
    }
}

// Mouse buttons go to the poller, except a left or right button without modifiers, which is left
// to the registrar. So vk 5 alone is polled and vk 1 alone is not, but vk 1 with MOD_CONTROL is.
bool polled_button(const ParsedHotkey& parsed) {
    const bool button = parsed.vk == platform::VK_LBUTTON || parsed.vk == platform::VK_RBUTTON ||
                        parsed.vk == platform::VK_MBUTTON || parsed.vk == platform::VK_XBUTTON1 ||
                        parsed.vk == platform::VK_XBUTTON2;
    const bool bare_primary = (parsed.vk == platform::VK_LBUTTON || parsed.vk == platform::VK_RBUTTON) &&
                              (parsed.modifiers & ~platform::MOD_NOREPEAT) == 0;
    return button && !bare_primary;
}

}  // namespace

ActionChannel::Sender::Sender(std::shared_ptr<ActionChannel> channel) : channel_(std::move(channel)) {
    // receive() reads senders_ under this mutex to decide whether the channel is closed, so the
    // count changes only under it.
    std::lock_guard lock(channel_->mutex_);
    ++channel_->senders_;
}

// Delegates so that copies are counted too. Declaring it also rules out an implicit move:
// std::move on a Sender copies, and channel_ is still set when the destructor uses it.
ActionChannel::Sender::Sender(const Sender& other) : Sender(other.channel_) {}

ActionChannel::Sender::~Sender() {
    std::lock_guard lock(channel_->mutex_);
    --channel_->senders_;
    // Wakes a receiver asleep on an empty queue, which would otherwise not notice that the last
    // sender has gone.
    channel_->cv_.notify_all();
}

void ActionChannel::Sender::send(std::string action) const {
    std::lock_guard lock(channel_->mutex_);
    channel_->queue_.push_back(std::move(action));
    channel_->cv_.notify_all();
}

std::optional<std::string> ActionChannel::receive() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    // Empty after the wait means that no sender is left; actions queued before the close are still
    // handed out first.
    if (queue_.empty()) return std::nullopt;
    std::string action = std::move(queue_.front());
    queue_.pop_front();
    return action;
}

void KeptHotkeyFailures::keep(base::Json failures) {
    std::lock_guard lock(mutex_);
    failures_ = std::move(failures);
}

base::Json KeptHotkeyFailures::kept() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::vector<HotkeyBinding> hotkey_bindings_from_settings(const base::Json& hotkeys, bool expand_enabled) {
    std::vector<HotkeyBinding> bindings;
    if (!hotkeys.is_object()) return bindings;
    for (const auto& [action, value] : hotkeys.items()) {
        if (action == "toggle_minimap_expand" && !expand_enabled) continue;
        // A value that is not text, such as null, drops just this binding and is not reported as a
        // failure.
        if (!value.is_string()) continue;
        bindings.push_back({action, value.get<std::string>()});
    }
    return bindings;
}

void stop_hotkey_thread(base::Guarded<std::optional<state::HotkeyThreadHandle>>& slot) {
    // The handle is moved out under the lock and waited for without it, so others can use the slot
    // during the up to 2 s below.
    std::optional<state::HotkeyThreadHandle> running;
    {
        auto held = slot.lock();
        running = std::move(*held);
        // Moving from the optional leaves it engaged with an emptied handle; the reset makes the
        // slot truly empty.
        held->reset();
    }
    if (!running) return;
    if (running->post_quit) running->post_quit();
    const auto deadline = std::chrono::steady_clock::now() + kHotkeyStopWait;
    while (true) {
        // std::thread has no timed join, so the finished flag is polled every 10 ms and the join
        // comes only once it is set. A handle without a flag is joined directly, with no time
        // limit.
        if (!running->finished || running->finished->load()) {
            if (running->thread.joinable()) running->thread.join();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hotkeys_logger()->error("hotkey thread did not exit within 2s; its keys may stay held");
    // Destroying a joinable std::thread would terminate the process.
    if (running->thread.joinable()) running->thread.detach();
}

void start_hotkey_thread(base::Guarded<std::optional<state::HotkeyThreadHandle>>& slot,
                         std::shared_ptr<HotkeyContext> context) {
    // Comes first so that the old thread can release its keys before the new one tries to register
    // the same ones.
    stop_hotkey_thread(slot);
    std::vector<HotkeyBinding> bindings;
    {
        auto tree = context->state->settings->tree.lock();
        // Stays true when the minimap section or its flag is missing or has the wrong type; only a
        // stored false leaves the expand action out.
        bool expand = true;
        if (auto minimap = tree->find("minimap"); minimap != tree->end() && minimap->is_object()) {
            if (auto flag = minimap->find("hotkey_expand"); flag != minimap->end() && flag->is_boolean()) {
                expand = flag->get<bool>();
            }
        }
        if (auto hotkeys = tree->find("hotkeys"); hotkeys != tree->end() && hotkeys->is_object()) {
            bindings = hotkey_bindings_from_settings(*hotkeys, expand);
        }
    }
    std::promise<std::function<void()>> ready;
    auto report = ready.get_future();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread owns the bindings and shares the context and flag, so it can outlive this call
    // when it is detached.
    std::thread thread = spawn_or_die([bindings = std::move(bindings), ready = std::move(ready), context, finished]() mutable {
        hotkey_thread_main(std::move(bindings), std::move(ready), std::move(context), finished);
    });
    if (report.wait_for(kHotkeyReadyWait) != std::future_status::ready) {
        hotkeys_logger()->error("hotkey thread did not report ready");
        thread.detach();
        return;
    }
    auto held = slot.lock();
    // Another start may have filled the slot meanwhile, and assigning over a joinable std::thread
    // would terminate the process.
    if (*held && (*held)->thread.joinable()) (*held)->thread.detach();
    *held = state::HotkeyThreadHandle{std::move(thread), report.get(), std::move(finished)};
}

void hotkey_thread_main(std::vector<HotkeyBinding> bindings, std::promise<std::function<void()>> ready,
                        std::shared_ptr<HotkeyContext> context, std::shared_ptr<std::atomic<bool>> finished) {
    // Taken before the ready report: the registrations may still run while the process ends,
    // after the logger registry is gone.
    const auto log = hotkeys_logger();
    std::shared_ptr<platform::HotkeyRegistrar> registrar;
    if (context->open_registrar) {
        auto opened = context->open_registrar();
        if (opened) {
            registrar = std::move(*opened);
        } else {
            registrar = std::make_shared<NoRegistrar>(opened.error());
        }
    } else {
        registrar = std::make_shared<NoRegistrar>("no hotkey service");
    }
    // Reported before registering, since each refused key adds a 100 ms pause that the starter
    // should not wait through. The handle shares the registrar, so it stays valid after this
    // thread ends.
    ready.set_value([registrar] { registrar->post_quit(); });

    struct Registered {
        int id;
        std::string action;
    };
    std::vector<Registered> registered;
    std::vector<PolledBinding> polled;
    base::OrderedJson failures = base::OrderedJson::array();
    int position = 0;
    for (const auto& binding : bindings) {
        // Counts skipped and polled bindings too, so ids are unique but may have gaps: with the
        // second of three polled, ids 1 and 3 are registered.
        ++position;
        const std::string spec(base::trim_unicode(binding.key_text));
        // A blank key text means unbound, not failed.
        if (spec.empty()) continue;
        const auto parsed = parse_hotkey(spec);
        if (parsed && polled_button(*parsed)) {
            // held_modifiers never yields MOD_NOREPEAT, so leaving the bit in would keep the
            // poller's equality test from matching.
            polled.push_back({binding.action, parsed->vk, parsed->modifiers & ~platform::MOD_NOREPEAT});
            continue;
        }
        bool ok = false;
        if (parsed) {
            auto first = registrar->register_hotkey(position, parsed->modifiers, parsed->vk);
            if (!first) {
                // One more try after a pause, as a key's previous holder may just be letting go of
                // it.
                pause(*context, kHotkeyRetryDelay);
                auto second = registrar->register_hotkey(position, parsed->modifiers, parsed->vk);
                if (!second) log->debug("hotkey {} ({}) not registered: {}", binding.action, spec, second.error());
                ok = second.has_value();
            } else {
                ok = true;
            }
        }
        if (ok) {
            registered.push_back({position, binding.action});
        } else {
            // Reached by keys refused twice and also by texts that parse_hotkey could not read.
            base::OrderedJson failure = base::OrderedJson::object();
            failure["action"] = binding.action;
            failure["spec"] = spec;
            failures.push_back(std::move(failure));
        }
    }
    base::Json reported = base::Json::array();
    if (!failures.empty()) {
        if (context->other_overlay_running && context->other_overlay_running()) {
            log->info("hotkeys already held by the other overlay flavor; skipping warning");
        } else {
            // Goes through text to turn the ordered JSON type into the one that keep and
            // emit_direct take.
            reported = base::Json::parse(failures.dump());
        }
    }
    // Kept even when empty, which clears the failures of the previous start, and before the event
    // goes out, so a page reacting to it finds the new list.
    if (context->failures) context->failures->keep(reported);
    if (!reported.empty() && context->emit_direct) context->emit_direct("hotkey://failed", std::move(reported));

    auto channel = std::make_shared<ActionChannel>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        // Must exist before the dispatcher starts: with no sender and an empty queue, receive()
        // would report the channel closed at once. The enclosing block drops it when the wait
        // ends.
        ActionChannel::Sender sender(channel);
        spawn_or_die([channel, context] { hotkey_dispatcher(*channel, *context); }).detach();
        if (!polled.empty()) spawn_hotkey_poller(std::move(polled), sender, stop, context);

        while (auto id = registrar->wait_hotkey()) {
            for (const auto& entry : registered) {
                if (entry.id == *id) {
                    sender.send(entry.action);
                    break;
                }
            }
        }
        // The poller sees this after its current pause, then drops its own sender, which lets the
        // dispatcher finish.
        stop->store(true);
        for (const auto& entry : registered) registrar->unregister_hotkey(entry.id);
    }
    // Set last, after the keys are released, so the join in stop_hotkey_thread has almost nothing
    // left to wait for.
    finished->store(true);
}

void spawn_hotkey_poller(std::vector<PolledBinding> bindings, ActionChannel::Sender sender,
                         std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<HotkeyContext> context) {
    spawn_or_die([bindings = std::move(bindings), sender, stop, context] {
        hotkey_poller(bindings, sender, *stop, *context);
    }).detach();
}

std::uint32_t held_modifiers(platform::KeyState& keys) {
    std::uint32_t held = 0;
    if (keys.is_down(platform::VK_CONTROL)) held |= platform::MOD_CONTROL;
    if (keys.is_down(platform::VK_MENU)) held |= platform::MOD_ALT;
    if (keys.is_down(platform::VK_SHIFT)) held |= platform::MOD_SHIFT;
    // Windows has no single code for both Windows keys, unlike Ctrl, Alt and Shift, so each side
    // is asked.
    if (keys.is_down(platform::VK_LWIN) || keys.is_down(platform::VK_RWIN)) held |= platform::MOD_WIN;
    return held;
}

void hotkey_poller(const std::vector<PolledBinding>& bindings, const ActionChannel::Sender& sender,
                   const std::atomic<bool>& stop, HotkeyContext& context) {
    std::vector<bool> was_down(bindings.size(), false);
    while (!stop.load()) {
        if (context.keys) {
            const std::uint32_t held = held_modifiers(*context.keys);
            for (std::size_t i = 0; i < bindings.size(); ++i) {
                // The modifiers must match exactly: a Ctrl+mouse4 binding does not fire while Ctrl
                // and Shift are both held.
                const bool down = context.keys->is_down(bindings[i].vk) && held == bindings[i].modifiers;
                // Sends only on the change from up to down, so a held button fires once. Pressing
                // the modifier after the button also counts as that change.
                if (down && !was_down[i]) sender.send(bindings[i].action);
                was_down[i] = down;
            }
        }
        pause(context, kHotkeyPollPeriod);
    }
}

void hotkey_dispatcher(ActionChannel& channel, HotkeyContext& context) {
    std::optional<std::pair<std::string, base::MonoTime>> last;
    while (auto action = channel.receive()) {
        const auto now = clock_of(context).mono_now();
        bool exempt = false;
        for (auto name : kRepeatExempt) exempt = exempt || *action == name;
        // Only the same action as the one just before can be a repeat; A, B, A in quick succession
        // runs all three. A gap of exactly 350 ms runs again.
        const bool repeat = !exempt && last && last->first == *action &&
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - last->second) < kHotkeyRepeatWindow;
        // Dropped repeats move the instant too: presses at 0, 300 and 600 ms run only the first,
        // as each is 300 ms after the one before.
        last = std::make_pair(*action, now);
        if (!repeat && context.run_action) context.run_action(*action);
    }
}

}  // namespace thevorn_overlay_lib::app
