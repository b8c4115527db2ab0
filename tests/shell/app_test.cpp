/*
 * Runs the application shell on a headless backend and checks its commands, permissions, events
 * and windows, then tests the single-instance hand-over and the deep-link filter on their own.
 * Harness builds an App with three windows; invoke sends a command as a page would and gives back
 * the answer. Emitted events are only queued, so a test calls run_pending before it looks at what
 * a window received. The single-instance tests make several claims on one folder and check which
 * of them runs, hands over its arguments or is refused.
 */
#include "shell/app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "shell/bridge_protocol.hpp"
#include "shell/events.hpp"
#include "shell/headless/backend.hpp"
#include "shell/single_instance.hpp"
#include "test_context.hpp"

namespace {

using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

// A running App with its backend within reach. Each test makes its own, so listeners and recorded
// events do not carry over.
struct Harness {
    HeadlessBackend* backend = nullptr;
    std::shared_ptr<shell::App> app;

    // Takes the builder by value, so a test can add window handlers or managed state before the
    // harness adds the rest.
    explicit Harness(shell::Builder builder = shell::Builder()) {
        // The process plugin is not among these; a test below relies on its commands being refused
        // for that reason.
        builder.plugin_dialog().plugin_opener().plugin_log(std::filesystem::temp_directory_path() / "thevorn-shell-test-logs",
                                                           "shell-test.log");
        // Returning true means the command is taken, whether it is resolved, rejected or answered
        // later.
        builder.invoke_handler([](shell::App&, const shell::Invocation& call, const shell::Responder& answer) {
            if (call.command == "echo") {
                answer.resolve(call.args);
                return true;
            }
            if (call.command == "fails") {
                answer.reject("La nota está vacía.");
                return true;
            }
            if (call.command == "later") {
                // The responder is copied into the thread, so it can answer after this handler has
                // returned.
                std::thread([answer] { answer.resolve("from a thread"); }).detach();
                return true;
            }
            // An unknown command is left to the shell, which answers that it was not found.
            return false;
        });
        shell::Context context = shell_test::context();
        // The windows differ in what they may do: "other" is refused the event command that "main"
        // is granted.
        for (const char* label : {"main", "minimap", "other"}) {
            shell::WindowConfig window;
            window.label = label;
            context.windows.push_back(window);
        }
        auto owned = std::make_unique<HeadlessBackend>();
        // The plain pointer is taken before the ownership moves into build, so the tests can still
        // reach the backend.
        backend = owned.get();
        app = *builder.build(std::move(context), std::move(owned));
        EXPECT_TRUE(app->run());
    }
    // The label must belong to an existing window, as the pointer is dereferenced unchecked; the
    // cast throws if the window is not a headless one.
    HeadlessWindow& window(const char* label) { return dynamic_cast<HeadlessWindow&>(*app->window(label)); }
    base::Result<base::Json> invoke(const char* label, const char* command, base::Json args = base::Json::object()) {
        return backend->invoke(*app, label, command, std::move(args));
    }
};

TEST(ShellApp, CommandsAnswerValuesErrorsAndNotFound) {
    Harness h;
    EXPECT_EQ(h.invoke("main", "echo", {{"a", 1}}).value(), (base::Json{{"a", 1}}));
    EXPECT_EQ(h.invoke("main", "fails").error(), "La nota está vacía.");
    EXPECT_EQ(h.invoke("main", "nope").error(), "Command nope not found");
    // The answer comes from another thread, so invoke has to wait for it.
    EXPECT_EQ(h.invoke("minimap", "later").value(), "from a thread");
    // 4 MiB there and back: neither the arguments nor the answer may be cut.
    std::string big(4 * 1024 * 1024, 'x');
    EXPECT_EQ(h.invoke("main", "echo", {{"big", big}}).value()["big"].get<std::string>().size(), big.size());
}

TEST(ShellApp, PluginCommandsGoThroughThePermissionTable) {
    Harness h;
    EXPECT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "x://y"}, {"handler", 1}}));
    auto outside = h.invoke("main", "plugin:window|close");
    ASSERT_FALSE(outside);
    // The refusal has to name the command.
    EXPECT_NE(outside.error().find("plugin:window|close"), std::string::npos);
    // The very call that "main" was allowed above.
    EXPECT_FALSE(h.invoke("other", "plugin:event|listen", {{"event", "x://y"}, {"handler", 1}}));
    EXPECT_FALSE(h.invoke("main", "plugin:process|exit"));
    auto unsupported = h.invoke("main", "plugin:path|join");
    ASSERT_FALSE(unsupported);
    // This command passes the permission check but has no handler, which is a different error from
    // a refusal.
    EXPECT_NE(unsupported.error().find("unsupported"), std::string::npos);
    // Program commands are never checked, whatever the window.
    EXPECT_TRUE(h.invoke("other", "echo"));
}

TEST(ShellApp, PluginCommandsHaveHandlersOfTheirOwn) {
    Harness h;
    // The application's identity, from its context.
    EXPECT_EQ(h.invoke("main", "plugin:app|version").value(), "9.8.7");
    // The name, like the version and the identifier, is the same for whichever window asks.
    EXPECT_EQ(h.invoke("minimap", "plugin:app|name").value(), "Test Overlay");
    EXPECT_EQ(h.invoke("main", "plugin:app|identifier").value(), "org.example.shell-test");
    // A denial wins over a grant; a granted command without a handler is unsupported.
    auto denied = h.invoke("main", "plugin:window|hide");
    ASSERT_FALSE(denied);
    // "denied" here and "unsupported" in the next check keep the two causes apart for whoever
    // reads the message.
    EXPECT_NE(denied.error().find("denied"), std::string::npos);
    EXPECT_NE(h.invoke("main", "plugin:window|show").error().find("unsupported"), std::string::npos);
    // The process plugin is not loaded in this harness.
    EXPECT_EQ(h.invoke("main", "plugin:process|restart").error(), "the process plugin is not loaded");
    EXPECT_TRUE(h.invoke("main", "plugin:log|log", {{"level", 4}, {"message", "from the page"}}));
}

TEST(ShellApp, MalformedBridgeMessagesAreAnsweredNotDropped) {
    Harness h;
    // In turn: nothing, no JSON, JSON that is not an object, an object without a command, and a
    // command that is not a string.
    for (const char* text : {"", "not json", "[1,2]", R"({"args":{}})", R"({"cmd":5})"}) {
        std::optional<std::string> reply;
        // The reply is looked at right after the call, so a malformed message must be answered
        // before handle_message returns.
        h.app->handle_message("main", text, [&](std::string envelope) { reply = std::move(envelope); });
        ASSERT_TRUE(reply) << text;
        EXPECT_EQ(*reply, R"({"err":"malformed bridge message"})") << text;
    }
    std::optional<std::string> reply;
    h.app->handle_message("main", R"({"cmd":"echo"})", [&](std::string envelope) { reply = std::move(envelope); });
    EXPECT_EQ(reply, R"({"ok":{}})");  // no args: an empty object
}

TEST(ShellApp, OpenerRefusesFileUrlsAndIgnoresTheProgram) {
    Harness h;
    // The page also names a program; the call succeeds, but only the address is passed on.
    EXPECT_TRUE(h.invoke("main", "plugin:opener|open_url", {{"url", "https://example.org/a"}, {"with", "firefox"}}));
    EXPECT_FALSE(h.invoke("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}));
    EXPECT_FALSE(h.invoke("main", "plugin:opener|open_url", {{"url", "https://blocked.example/x"}}));
    // Exactly one entry: the two refused addresses never got to the backend.
    EXPECT_EQ(h.backend->opened_urls, std::vector<std::string>{"https://example.org/a"});
}

TEST(ShellApp, DialogMessageAnswersTheUsersChoice) {
    Harness h;
    // The user's answer to the coming dialogs is set beforehand.
    h.backend->dialog_answer = false;
    EXPECT_EQ(h.invoke("main", "plugin:dialog|message", {{"message", "¿Seguro?"}, {"buttons", "YesNo"}}).value(), false);
    // Without a choice of buttons the answer is true, although dialog_answer is still false.
    EXPECT_EQ(h.invoke("main", "plugin:dialog|message", {{"message", "Hecho"}}).value(), true);
    ASSERT_EQ(h.backend->dialogs.size(), 2u);
    // ask marks the first dialog as a question.
    EXPECT_TRUE(h.backend->dialogs[0].ask);
}

TEST(ShellApp, EventsReachListeningPagesAndCoreListeners) {
    Harness h;
    ASSERT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "position://update"}, {"handler", 7}}));
    ASSERT_TRUE(h.invoke("minimap", "plugin:event|listen", {{"event", "minimap://expanded"}, {"handler", 1}}));
    std::vector<base::Json> ready;
    h.app->listen("minimap://ready", [&](const base::Json& payload) { ready.push_back(payload); });

    // Emitting must work from a thread other than the main one. The join makes sure this event is
    // queued before those below.
    std::thread([&] { EXPECT_TRUE(h.app->emit("position://update", {{"px", 1.5}})); }).join();
    EXPECT_TRUE(h.app->emit("minimap://expanded", true));
    // Success means the event was accepted, not that anyone received it: main ends up with a
    // single event.
    EXPECT_TRUE(h.app->emit_to("main", "minimap://expanded", false));  // main does not listen
    // Page to page and page to core.
    ASSERT_TRUE(h.invoke("minimap", "plugin:event|emit", {{"event", "minimap://ready"}}));
    // Delivers what has been queued so far, to the pages and to the listener above.
    h.backend->run_pending();

    ASSERT_EQ(h.window("main").events.size(), 1u);
    EXPECT_EQ(h.window("main").events[0].payload["px"], 1.5);
    ASSERT_EQ(h.window("minimap").events.size(), 1u);
    EXPECT_EQ(h.window("minimap").events[0].payload, true);
    ASSERT_EQ(ready.size(), 1u);
    // An event emitted without a payload arrives as null.
    EXPECT_TRUE(ready[0].is_null());

    // A new document forgets the old one's listeners.
    h.app->page_loaded("main");
    EXPECT_TRUE(h.app->emit("position://update"));
    h.backend->run_pending();
    // Still the one event from before the reload.
    EXPECT_EQ(h.window("main").events.size(), 1u);
}

TEST(ShellApp, AStandingStateReachesAPageThatListensLate) {
    Harness h;
    std::vector<std::string> asked;
    // Called with the window's label when a page starts to listen for this event, which gives the
    // program the chance to send the current state again.
    h.app->on_page_listen("hotkey://failed", [&](const std::string& label) {
        asked.push_back(label);
        EXPECT_TRUE(h.app->emit_to(label, "hotkey://failed", base::Json::array({"zoom_in"})));
    });
    // Sent before any page listened: lost, as events are.
    EXPECT_TRUE(h.app->emit("hotkey://failed", base::Json::array({"zoom_in"})));
    h.backend->run_pending();
    // The queue is emptied before anyone listens, so the event received later can only come from
    // the callback above.
    EXPECT_TRUE(h.window("main").events.empty());

    ASSERT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "hotkey://failed"}, {"handler", 3}}));
    // Listening to another event must not trigger the callback, so "minimap" is missing from
    // asked.
    ASSERT_TRUE(h.invoke("minimap", "plugin:event|listen", {{"event", "position://update"}, {"handler", 1}}));
    h.backend->run_pending();
    EXPECT_EQ(asked, std::vector<std::string>{"main"});
    ASSERT_EQ(h.window("main").events.size(), 1u);
    EXPECT_EQ(h.window("main").events[0].name, "hotkey://failed");
    EXPECT_EQ(h.window("main").events[0].payload, base::Json::array({"zoom_in"}));
    EXPECT_TRUE(h.window("minimap").events.empty());

    // A reloaded page listens anew and is told again.
    h.app->page_loaded("main");
    ASSERT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "hotkey://failed"}, {"handler", 1}}));
    h.backend->run_pending();
    // One event from each time the page began to listen.
    EXPECT_EQ(h.window("main").events.size(), 2u);
}

TEST(ShellApp, OrderedRecordsKeepTheirKeyOrderOnTheWire) {
    Harness h;
    ASSERT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "position://update"}, {"handler", 1}}));
    base::OrderedJson update = {{"xCm", 1.0}, {"yCm", 2.0}, {"px", 3.5}, {"inBounds", true}};
    EXPECT_TRUE(h.app->emit_ordered("position://update", update));
    h.backend->run_pending();
    ASSERT_EQ(h.window("main").events.size(), 1u);
    // Compares the text as sent, since a comparison of parsed objects would not show the order.
    // Sorted by name, inBounds would come first instead of last.
    EXPECT_EQ(h.window("main").events[0].payload_text,
              R"({"xCm":1.0,"yCm":2.0,"px":3.5,"inBounds":true})");
}

TEST(ShellApp, EmitOnlyPostsAndRefusesIllegalNames) {
    Harness h;
    ASSERT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "a://b"}, {"handler", 1}}));
    EXPECT_TRUE(h.app->emit("a://b"));
    EXPECT_TRUE(h.window("main").events.empty());  // nothing delivered until the loop runs
    h.backend->run_pending();
    EXPECT_EQ(h.window("main").events.size(), 1u);
    // Refused names are reported to the caller at once: a space, a dot and an empty name.
    EXPECT_FALSE(h.app->emit("a b"));
    EXPECT_FALSE(h.app->emit("a.b"));
    EXPECT_FALSE(h.app->emit(""));
}

TEST(EventNames, LettersDigitsOfAnyScriptAndFourMarks) {
    // "a-b:c/d_e" holds the four allowed marks; the others bring in letters beyond ASCII.
    for (const char* name : {"position://update", "fetch://progress", "área://ñandú_2", "日本://語", "a-b:c/d_e"}) {
        EXPECT_TRUE(shell::is_valid_event_name(name)) << name;
    }
    // The last one is a byte that cannot occur in UTF-8, so text that cannot be decoded is refused
    // too.
    for (const char* name : {"a b", "a.b", "", "a\tb", "x://y?", "\xff"}) {
        EXPECT_FALSE(shell::is_valid_event_name(name)) << name;
    }
}

TEST(ShellApp, DestroyedWindowLeavesARebuiltOneUnderTheSameLabel) {
    Harness h;
    // Kept beyond the destruction, because the late report below is about this very window and not
    // just its label.
    auto old = h.app->window("minimap");
    int destroyed = 0;
    // The old window is rebuilt before its destruction is reported.
    shell::WindowConfig config = old->config();
    {
        ASSERT_TRUE(old->destroy());
        destroyed++;
    }
    // The label must be free again as soon as the old window is destroyed.
    auto rebuilt = h.app->create_window(config);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(h.app->window("minimap"), *rebuilt);
    // A late report of the old window's destruction must not remove the new one.
    shell::WindowEvent late{shell::WindowEventKind::Destroyed};
    // Both windows share a label, so the shell has to compare the windows themselves before it
    // removes one.
    h.app->handle_window_event(*old, late);
    EXPECT_EQ(h.app->window("minimap"), *rebuilt);
    EXPECT_EQ(destroyed, 1);
}

TEST(ShellApp, CloseHandlerCanKeepTheWindow) {
    shell::Builder builder;
    builder.on_window_event([](shell::App&, shell::Window& window, shell::WindowEvent& event) {
        if (event.kind == shell::WindowEventKind::CloseRequested && window.label() == "main") {
            // The handler answers through the event it is given; the shell reads the flag after
            // the handler returns.
            event.prevent_close = true;
            [[maybe_unused]] auto hidden = window.hide();
        }
    });
    Harness h(std::move(builder));
    // Goes through the handler above, unlike destroy(), which ends a window directly.
    h.window("main").request_close();
    EXPECT_FALSE(h.window("main").is_destroyed());
    EXPECT_FALSE(h.window("main").is_visible());
    h.window("minimap").request_close();
    // The handler leaves this window alone, so the close goes through and the App forgets it.
    EXPECT_EQ(h.app->window("minimap"), nullptr);
}

TEST(ShellApp, ManagedStateIsReachableByType) {
    shell::Builder builder;
    // Stored under its type, so a type that was never managed gives null, not an error.
    builder.manage(std::make_shared<int>(42));
    Harness h(std::move(builder));
    ASSERT_TRUE(h.app->state<int>());
    EXPECT_EQ(*h.app->state<int>(), 42);
    EXPECT_EQ(h.app->state<double>(), nullptr);
}

TEST(ShellApp, PluginsKeepTheirOrder) {
    // The process id keeps the lock and the log away from other runs.
    auto folder = std::filesystem::temp_directory_path() / ("thevorn-si-order-" + std::to_string(::getpid()));
    shell::Builder builder({"prog"});
    builder.plugin_single_instance("order.test", nullptr, folder)
        .plugin_deep_link()
        .plugin_log(folder / "logs", "order.log")
        .plugin_dialog()
        .plugin_opener()
        .plugin_process();
    using P = shell::Plugin;
    // The list must follow the order of the calls above.
    EXPECT_EQ(builder.plugins(), (std::vector<P>{P::SingleInstance, P::DeepLink, P::Log, P::Dialog, P::Opener, P::Process}));
    std::filesystem::remove_all(folder);
}

TEST(SingleInstance, SecondStartHandsOverItsArguments) {
    auto folder = std::filesystem::temp_directory_path() / ("thevorn-si-" + std::to_string(::getpid()));
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<shell::SecondStart> received;
    // Each role starts with a value other than the expected one, so the check fails if acquire
    // does not set it.
    shell::StartRole first_role = shell::StartRole::Refused;
    auto first = shell::SingleInstance::acquire(
        folder, "si.test", {{"prog"}, "/"},
        [&](shell::SecondStart start) {
            // The hand-over can arrive on another thread while the test waits, so the list is
            // guarded by the mutex.
            std::lock_guard lock(mutex);
            received.push_back(std::move(start));
            cv.notify_all();
        },
        first_role);
    ASSERT_TRUE(first);
    EXPECT_EQ(first_role, shell::StartRole::Primary);
    // The outer result says that nothing failed, the inner pointer that this start holds the
    // instance.
    ASSERT_TRUE(*first);

    shell::StartRole second_role = shell::StartRole::Primary;
    // Same folder and name as the first start, so the two must meet. It passes no callback, as it
    // only hands over.
    auto second = shell::SingleInstance::acquire(folder, "si.test",
                                                 {{"prog", "thevornzandri-map://auth?code=1"}, "/tmp"}, nullptr,
                                                 second_role);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second_role, shell::StartRole::HandedOver);
    std::unique_lock lock(mutex);
    // The condition is tested before waiting, so a hand-over that came earlier is not missed.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0].args.at(1), "thevornzandri-map://auth?code=1");
    // The working folder travels with the arguments, which lets the first start resolve relative
    // paths as the second one meant them.
    EXPECT_EQ(received[0].cwd, "/tmp");
    // Released before the reset, so that a callback still in need of the mutex is not held up.
    lock.unlock();

    // Once the first ends, the next start is the first again.
    first->reset();
    shell::StartRole third_role = shell::StartRole::Refused;
    auto third = shell::SingleInstance::acquire(folder, "si.test", {{"prog"}, "/"}, nullptr, third_role);
    ASSERT_TRUE(third);
    EXPECT_EQ(third_role, shell::StartRole::Primary);
    third->reset();
    std::filesystem::remove_all(folder);
}

// The lock decides: a start that finds it held never becomes a second instance, also when the
// running one cannot take its arguments.
TEST(SingleInstance, HeldLockRefusesAStartWhoseHandOverFails) {
    auto folder = std::filesystem::temp_directory_path() / ("thevorn-si-refused-" + std::to_string(::getpid()));
    // Counts the hand-overs that arrive; the refused starts must add nothing to it.
    std::atomic<int> received{0};
    shell::StartRole first_role = shell::StartRole::Refused;
    auto first = shell::SingleInstance::acquire(
        folder, "si.refused", {{"prog"}, "/"}, [&](shell::SecondStart) { ++received; }, first_role);
    ASSERT_TRUE(first && *first);

    // Ten links of 120 KB: more than one hand-over carries.
    std::vector<std::string> args{"prog"};
    // Ten times 122880 characters, about 1.2 MB together with the link prefixes.
    for (int i = 0; i < 10; ++i) args.push_back("thevornzandri-map://auth?code=" + std::string(120 * 1024, 'a'));
    shell::StartRole role = shell::StartRole::Primary;
    auto second = shell::SingleInstance::acquire(folder, "si.refused", {args, "/"}, nullptr, role);
    // A failed hand-over is an error and not a null instance, so a caller cannot mistake it for a
    // finished one.
    ASSERT_FALSE(second);
    EXPECT_EQ(role, shell::StartRole::Refused);
    EXPECT_NE(second.error().find("too large to hand over"), std::string::npos) << second.error();

    // The same through the builder: the start is refused, not run.
    shell::Builder builder(args);
    // The builder makes its claim within this call, so the outcome can be asked right after it.
    builder.plugin_single_instance("si.refused", nullptr, folder);
    EXPECT_FALSE(builder.handed_over());
    EXPECT_NE(builder.refused().find("too large to hand over"), std::string::npos) << builder.refused();

    // A start whose arguments fit is still handed over.
    shell::Builder small({"prog", "thevornzandri-map://auth?code=1"});
    small.plugin_single_instance("si.refused", nullptr, folder);
    EXPECT_TRUE(small.handed_over());
    EXPECT_TRUE(small.refused().empty());
    // Up to 500 rounds of 10 ms, so 5 s at most for the arguments to arrive.
    for (int i = 0; i < 500 && received.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exactly one: the two large starts before delivered nothing, not even in part.
    EXPECT_EQ(received.load(), 1);
    first->reset();
    std::filesystem::remove_all(folder);
}

// Two starts must meet whatever the folder's spelling, and also when the folder is too deep
// for a socket path (sun_path holds 108 bytes).
TEST(SingleInstance, StartsMeetThroughAnyFolderSpellingAndDeepFolders) {
    const auto base = std::filesystem::temp_directory_path() / ("thevorn-si-deep-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, as creating the link
    // would fail if it existed.
    std::filesystem::remove_all(base);
    // Grows to at least 140 characters, so that no socket file in it can fit the 108 bytes.
    auto deep = base;
    while (deep.string().size() < 140) deep /= "nested-folder";
    std::filesystem::create_directories(deep);
    std::filesystem::create_symlink(deep, base / "link");
    // Two spellings of one folder, and whether the address is expected in the abstract namespace.
    struct Case {
        std::filesystem::path first, second;
        bool abstract;
    };
    // The first pair differs only by "/./" at the end and fits a socket file; the second names the
    // deep folder directly and through a link.
    const Case cases[] = {
        {base, base / "." / "", false},
        {deep, base / "link", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.string());
        // Declared before first, so all that the callback refers to outlives the instance even
        // when a check ends the test early.
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<shell::SecondStart> received;
        shell::StartRole role = shell::StartRole::Refused;
        auto first = shell::SingleInstance::acquire(
            c.first, "si.deep", {{"prog"}, "/"},
            [&](shell::SecondStart start) {
                std::lock_guard lock(mutex);
                received.push_back(std::move(start));
                cv.notify_all();
            },
            role);
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(*first);
        // A leading @ is the usual way to write an abstract Linux socket address, which needs no
        // file and so no short folder path.
        EXPECT_EQ((*first)->socket_address().starts_with('@'), c.abstract) << (*first)->socket_address();
        // Strictly less, which leaves room for the terminating null.
        EXPECT_LT((*first)->socket_address().size(), 108u);

        shell::StartRole second_role = shell::StartRole::Primary;
        // The link's own path is short. The starts meet only if the address comes from the folder
        // it leads to, not from the spelling.
        auto second = shell::SingleInstance::acquire(c.second, "si.deep", {{"prog", "x"}, "/"}, nullptr, second_role);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second_role, shell::StartRole::HandedOver);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
        EXPECT_EQ(received[0].args.at(1), "x");
        lock.unlock();
        // Ends this instance before the next case begins with its own.
        first->reset();
    }
    std::filesystem::remove_all(base);
}

TEST(DeepLinks, OnlyUrlsOfOurSchemes) {
    // Left out are plain arguments, a link of another scheme and the scheme's bare name without a
    // colon.
    auto urls = shell::deep_link_urls({"prog", "--replay", "x", "thevornzandri-map://auth?code=2", "https://x/",
                                       "thevornzandri-map"},
                                      {"thevornzandri-map"});
    EXPECT_EQ(urls, std::vector<std::string>{"thevornzandri-map://auth?code=2"});
}

}  // namespace
