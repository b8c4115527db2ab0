// A page shown by a helper program: its calls, listeners, events, file requests and end travel
// over a local socket in the bridge's own messages, one JSON object per line.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "shell/app.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/headless/backend.hpp"
#include "shell/remote_page.hpp"
#include "test_context.hpp"

namespace {

using shell::headless::HeadlessBackend;

// Plays the helper program against a real app on the headless backend: the page holds one end of a
// socket pair, the test writes and reads the other. The close callback keeps a pointer to this
// object, so it must not be copied or moved.
struct Helper {
    // Borrowed: the backend is handed over to the app's builder, so this is good only while the
    // app lives.
    HeadlessBackend* backend = nullptr;
    std::shared_ptr<shell::App> app;
    std::shared_ptr<shell::RemotePage> page;
    int fd = -1;  // the helper program's end
    int closed = 0;
    // Bytes already read but not yet returned as a line.
    std::string pending;

    Helper() {
        shell::Builder builder;
        builder.invoke_handler([](shell::App&, const shell::Invocation& call, const shell::Responder& answer) {
            // Returning false leaves the command unhandled, which is how "nope" ends in a "not
            // found" error.
            if (call.command != "echo") return false;
            answer.resolve(base::Json{{"window", call.window}, {"args", call.args}});
            return true;
        });
        auto owned = std::make_unique<HeadlessBackend>();
        backend = owned.get();
        app = *builder.build(shell_test::context(), std::move(owned));
        EXPECT_TRUE(app->run());
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fd = fds[1];
        shell::WindowConfig config;
        config.label = "hud";  // a label of the permission table, like the voice host's
        page = *shell::RemotePage::attach(*app, config, fds[0], [this] { ++closed; });
    }
    ~Helper() {
        // A test that has closed its end sets fd to -1, so it is not closed twice. The page is
        // released here, while the counter its callback writes to still exists.
        if (fd >= 0) ::close(fd);
        page.reset();
    }

    // A short write counts as a failure, but the assertion leaves only this function, not the
    // calling test.
    void send(const std::string& line) { ASSERT_EQ(::write(fd, (line + "\n").data(), line.size() + 1), ssize_t(line.size() + 1)); }

    // The next line from the core, running the core's loop meanwhile.
    base::Json next() {
        // A line that never comes gives null after five seconds instead of hanging the test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            // One read can bring several lines or part of one, so buffered text is used up first:
            // from "A\nB" this returns A and keeps B.
            if (auto at = pending.find('\n'); at != std::string::npos) {
                auto line = pending.substr(0, at);
                pending.erase(0, at + 1);
                return base::Json::parse(line);
            }
            // The core gets its turn between polls, and the 20 ms limit on the wait brings the
            // loop back to it even when nothing arrives.
            backend->run_pending();
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char chunk[4096];
                const auto n = ::read(fd, chunk, sizeof chunk);
                // Zero means the core closed its end; that and an error both give null.
                if (n <= 0) return nullptr;
                pending.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return nullptr;
    }

    // Takes whichever line comes next as the answer, so an event sent earlier would be returned in
    // its place. Callers compare the id where that matters.
    base::Json call(int id, const std::string& command, const base::Json& args) {
        send(base::Json{{"call", id}, {"message", shell::bridge::encode_message(command, args)}}.dump());
        return next();
    }
};

TEST(RemotePage, CallsAreAnsweredInTheBridgesEnvelopesUnderThePagesLabel) {
    Helper h;
    const auto answer = h.call(7, "echo", {{"a", 1}});
    ASSERT_EQ(answer.value("answer", 0), 7);
    // The envelope is a string holding JSON, so it needs a second parse.
    const auto envelope = base::Json::parse(answer.value("envelope", std::string()));
    EXPECT_EQ(envelope["ok"]["window"], "hud");
    EXPECT_EQ(envelope["ok"]["args"]["a"], 1);
    // An unknown command is refused as for any page; a line that is no message changes nothing.
    h.send("not json");
    // Valid JSON, but the id is not a number. Neither bad line gets a reply, or the next call
    // would receive that instead of answer 8.
    h.send(R"({"call":"x","message":"{}"})");
    const auto refused = h.call(8, "nope", base::Json::object());
    EXPECT_EQ(refused.value("answer", 0), 8);
    EXPECT_EQ(base::Json::parse(refused.value("envelope", std::string()))["err"], "Command nope not found");
    // Plugin calls go through the permission table under the page's label.
    const auto denied = h.call(9, "plugin:window|hide", base::Json::object());
    EXPECT_TRUE(base::Json::parse(denied.value("envelope", std::string())).contains("err"));
}

TEST(RemotePage, EventsReachThePageOnlyForWhatItListensTo) {
    Helper h;
    const auto listened = h.call(1, "plugin:event|listen", {{"event", "voice://ptt"}, {"handler", 5}});
    ASSERT_EQ(base::Json::parse(listened.value("envelope", std::string()))["ok"], 5);
    ASSERT_TRUE(h.app->emit("settings://changed", {{"voice", {{"ptt_key", "F9"}}}}));
    ASSERT_TRUE(h.app->emit("voice://ptt", true));
    const auto event = h.next();
    EXPECT_EQ(event.value("event", std::string()), "voice://ptt");
    EXPECT_EQ(event["payload"], true);
    // What the page emits reaches the core's listeners and the other pages.
    std::vector<base::Json> seen;
    h.app->listen("voice://host-state", [&](const base::Json& payload) { seen.push_back(payload); });
    const auto emitted = h.call(2, "plugin:event|emit", {{"event", "voice://host-state"}, {"payload", {{"active", true}}}});
    EXPECT_TRUE(base::Json::parse(emitted.value("envelope", std::string())).contains("ok"));
    // Lets deliveries still queued after the answer run before they are counted.
    h.backend->run_pending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["active"], true);
}

TEST(RemotePage, FilesQuitAndTheHelpersEnd) {
    Helper h;
    h.send(R"({"asset":3,"path":"/voice.html"})");
    const auto asset = h.next();
    EXPECT_EQ(asset.value("asset", 0), 3);
    EXPECT_EQ(asset.value("status", 0), 404);  // the test's table holds no pages
    h.page->request_quit();
    EXPECT_EQ(h.next(), (base::Json{{"quit", true}}));
    // Asking to quit only sends a message; the window stays until the helper's end of the socket
    // closes.
    ASSERT_NE(h.app->window("hud"), nullptr);
    ::close(h.fd);
    h.fd = -1;
    // Waits up to 250 times 20 ms, five seconds, for the core to notice the closed socket.
    for (int i = 0; i < 250 && h.closed == 0; ++i) {
        h.backend->run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(h.closed, 1);
    EXPECT_EQ(h.app->window("hud"), nullptr);
    // The test's own reference keeps the page object alive after its window is gone, so it can
    // still be asked.
    EXPECT_TRUE(h.page->is_destroyed());
}

TEST(RemotePage, Base64OfFileBodies) {
    // One, two and three bytes cover both paddings and none. The bytes ff fe split into 63, 63 and
    // 56, giving "//4=", which shows the alphabet with a slash and that high bytes are not taken
    // as negative.
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                                                        {"\xff\xfe", "//4="}};
    for (const auto& [in, out] : cases) EXPECT_EQ(shell::remote_page::base64(in), out) << in;
}

}  // namespace
